// Uploads the file named by the address's "file" parameter as a picture and
// keeps what comes back: the call's answer, the callback and every event.
window.kxResults = {answers: {}, pushes: {}, done: false};

function kxRecord(name) {
    return function (value) {
        var parsed = typeof value === 'string' ? JSON.parse(value) : value;
        (kxResults.pushes[name] = kxResults.pushes[name] || []).push(parsed);
        if (name === 'onUploadUgcResourceSuccess' || name === 'onUploadUgcResourceError' ||
            (name === 'onUploadStarted' && parsed.errormsg !== 'success'))
            kxResults.done = true;
    };
}

['onUploadStarted', 'onUploadUgcResourceProgress', 'onUploadUgcResourceSuccess',
 'onUploadUgcResourceError'].forEach(function (name) {
    window[name] = kxRecord(name);
});

var file = new URLSearchParams(location.search).get('file');
cefQuery.call('common.ugcresource.uploadUgcResource',
    {resInfo: {resType: 'pictures', appType: 'zolq', localFilePath: file}},
    function (answer) { kxResults.answers.upload = answer; },
    {callback: 'onUploadStarted'});
