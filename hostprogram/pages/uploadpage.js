// The host program's upload page: uploads the file named by the address's
// "file" parameter as a picture; the host prints the call, its answers and
// every event pushed to the page.
function show(text) {
    var log = document.getElementById('log');
    if (log)
        log.textContent += text + '\n';
}

['onUploadStarted', 'onUploadUgcResourceProgress', 'onUploadUgcResourceSuccess',
 'onUploadUgcResourceError'].forEach(function (name) {
    window[name] = function (value) { show(name + ' ' + JSON.stringify(value)); };
});

cefQuery.call('common.ugcresource.uploadUgcResource',
    {resInfo: {resType: 'pictures', appType: 'zolq',
               localFilePath: new URLSearchParams(location.search).get('file')}},
    function (answer) { show('answer ' + JSON.stringify(answer)); },
    {callback: 'onUploadStarted'});
