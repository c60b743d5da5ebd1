// The calls the host program's page makes, one after another (each waits for
// the first answer of the one before); the host prints each call, each answer
// and each push.
var kxCalls = [
    ['getConfig', {key: 'loginCallback', defaultValue: '1'}],
    ['setPluginRegeditValue', {plugin: 'kfabrohost', key: 'pageVisit', value: 'Yes'}],
    ['getPluginRegeditValue', {plugin: 'kfabrohost', key: 'pageVisit'}],
    ['localStorageBatchGet', {key: 'greeting,theme'}],
    ['getCurrentSkinName', {}],
    ['getSkinColorConfig', {config: {panel: {background: '#ffffff', text: '#000000'}}}],
    // Which ways of the resource shop the host has: none in this profile.
    ['getFabroResourceShopInfo', {}],
    // Answered twice: the call itself, then the state pushed to the callback.
    ['getUserAccountInfoState', {}, {callback: 'onAccountState'}]
];

function show(text) {
    var log = document.getElementById('log');
    if (log)
        log.textContent += text + '\n';
}

function onAccountState(value) {
    show('push onAccountState ' + JSON.stringify(value));
}

(function next(index) {
    if (index >= kxCalls.length)
        return;
    var entry = kxCalls[index];
    var answered = false;
    cefQuery.call(entry[0], entry[1], function (answer) {
        show(entry[0] + ' ' + JSON.stringify(answer));
        if (!answered) {
            answered = true;
            next(index + 1);
        }
    }, entry[2]);
})(0);
