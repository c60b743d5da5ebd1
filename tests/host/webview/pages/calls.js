// Runs while the document is parsed, before the page's channel is up: every
// call waits on the page side.
window.kxResults = {answers: {}, pushes: [], events: [], raw: [], qtInMainWorld: typeof qt};

function record(key) {
    return function (answer) {
        (kxResults.answers[key] = kxResults.answers[key] || []).push(answer);
    };
}

function onPagePush(value) {
    kxResults.pushes.push(value);
}

window.onRaw = function (text) {
    kxResults.raw.push(text);
};

cefQuery.on('event.test', function (value, name) {
    kxResults.events.push({name: name, value: value});
});

cefQuery.call('echo', {a: 1, text: 'x"y\'z'}, record('echo'), {callback: 'onPagePush'});
cefQuery.call('twice', {}, record('twice'));
cefQuery.call('pushBack', {name: 'onPagePush', n: 7, rawName: 'onRaw', raw: 'kxResults.evaluated = true'}, record('pushBack'));
cefQuery.call('pushBack', {name: 'event.test', n: 8}, record('pushEvent'));
// Built-ins are never called by name: eval and setTimeout would run the text.
cefQuery.call('pushBack', {name: 'eval', n: 9, rawName: 'setTimeout', raw: 'kxResults.evaluated = true'}, record('pushBuiltin'));
cefQuery.call('missing', {}, record('missing'));
