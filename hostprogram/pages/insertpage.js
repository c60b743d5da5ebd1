// The host program's insert page: inserts each resource that the address's
// fragment lists (a percent-encoded JSON array of {resType, resInfo, klmInfo})
// one after another through insertOnlineResource; each waits for its outcome,
// the apply result or the download error of its id, or for an error answer of
// its call. The host prints each call, answer and pushed event.
var kxWaiting = null; // {id, finish} of the insertion under way

function show(text) {
    var log = document.getElementById('log');
    if (log)
        log.textContent += text + '\n';
}

['onDownloadProgress', 'onDownloadSuccess', 'onDownloadError', 'onDownloadWithOutApplySuccess',
 'onPublishApplyResult'].forEach(function (name) {
    window[name] = function (value) {
        show(name + ' ' + JSON.stringify(value));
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
            show('done');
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
            show('insertOnlineResource ' + item.resType + ' ' + item.resInfo.id + ' ' + JSON.stringify(answer));
            if (answer && answer.callstatus === 'error')
                finish();
        });
    })(0);
})();
