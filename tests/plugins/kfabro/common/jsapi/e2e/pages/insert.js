// Inserts each resource the address's fragment lists (a percent-encoded JSON
// array of {resType, resInfo, klmInfo}), one after another: each waits for its
// outcome, the apply result or the download error of its id, or for an error
// answer of its call. Every pushed event is kept in order under
// kxResults.events as {name, value}; the answers of the n-th call under
// kxResults.answers[n].
window.kxResults = {answers: {}, events: [], done: false};

var kxWaiting = null; // {id, finish} of the insertion under way

['onDownloadProgress', 'onDownloadSuccess', 'onDownloadError', 'onDownloadWithOutApplySuccess',
 'onPublishApplyResult'].forEach(function (name) {
    window[name] = function (value) {
        kxResults.events.push({name: name, value: value});
        var id = value && value.result ? value.result.id : undefined;
        var outcome = name === 'onPublishApplyResult' || name === 'onDownloadError';
        if (outcome && kxWaiting && id === kxWaiting.id)
            kxWaiting.finish();
    };
});

(function () {
    var items = JSON.parse(decodeURIComponent(location.hash.slice(1)) || '[]');
    (function next(index) {
        if (index >= items.length) {
            kxResults.done = true;
            return;
        }
        var item = items[index];
        var finished = false;
        var finish = function () {
            if (finished)
                return;
            finished = true;
            kxWaiting = null;
            setTimeout(function () { next(index + 1); }, 0);
        };
        kxWaiting = {id: item.resInfo.id, finish: finish};
        var params = {resType: item.resType, resInfo: item.resInfo};
        if (item.klmInfo)
            params.klmInfo = item.klmInfo;
        cefQuery.call('insertOnlineResource', params, function (answer) {
            (kxResults.answers[index] = kxResults.answers[index] || []).push(answer);
            if (answer && answer.callstatus === 'error')
                finish();
        });
    })(0);
})();
