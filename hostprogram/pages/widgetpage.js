// The plug-in page of the host program's webwidget mode: it lists the
// callbacks the page widget delivers and says it is ready and initialised.
window.kxRecords = [];
window.onHostRecord = function (value) {
    window.kxRecords.push(value.n);
    var item = document.createElement('li');
    item.textContent = 'callback ' + value.n;
    var list = document.getElementById('records');
    if (list)
        list.appendChild(item);
};
window.addEventListener('load', function () {
    cefQuery.call('onScriptReady', {}, function () {});
    cefQuery.call('notifyWebPageInitialed', {}, function () {});
});
