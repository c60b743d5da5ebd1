// A service page: records what the widget pushes, in order, and tells the
// script object it is ready once loaded.
window.kxResults = {records: [], pushes: [], events: []};
window.kxRecord = function (value) { kxResults.records.push(value.n !== undefined ? value.n : value.result.n); };
window.onAllInfoUpdate = function (value) { kxResults.pushes.push({name: 'onAllInfoUpdate', value: value}); };
window.onSkinChanged = function () { kxResults.pushes.push({name: 'onSkinChanged'}); };
window.onDocumentChanged = function () { kxResults.pushes.push({name: 'onDocumentChanged'}); };
cefQuery.on('event.skin.change', function (value) { kxResults.events.push(value); });
window.addEventListener('load', function () {
    cefQuery.call('onScriptReady', {}, function () { kxResults.ready = true; });
    if (document.body.getAttribute('data-show') === '1')
        cefQuery.call('notifyWebPageInitialed', {}, function () { kxResults.shown = true; });
});
