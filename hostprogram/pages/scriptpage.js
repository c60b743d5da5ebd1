// The calls the host program's page makes, one after another; the host prints
// each call and each answer.
var kxCalls = [
    ['logout', {}],
    ['login', {from: 'kfabrohost'}, {callback: 'onLoginCallback'}]
];

function onLoginCallback(value) {
    document.getElementById('log').textContent += 'push onLoginCallback ' + JSON.stringify(value) + '\n';
}

(function next(index) {
    if (index >= kxCalls.length)
        return;
    var entry = kxCalls[index];
    var answered = false;
    cefQuery.call(entry[0], entry[1], function (answer) {
        window.addEventListener('DOMContentLoaded', function () {});
        var log = document.getElementById('log');
        if (log)
            log.textContent += entry[0] + ' ' + JSON.stringify(answer) + '\n';
        if (!answered) {
            answered = true;
            next(index + 1);
        }
    }, entry[2]);
})(0);
