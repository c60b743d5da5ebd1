// Runs a list of calls of the script interface one after another: each call
// waits for the first answer of the one before. Every answer is kept, in
// order, under kxResults.answers[label] (label: the method unless given);
// pushes to the page functions made by kxPush under kxResults.pushes[name].
window.kxResults = {answers: {}, pushes: {}, done: false};

function kxPush(name) {
    return function (value) {
        (kxResults.pushes[name] = kxResults.pushes[name] || []).push(value);
    };
}

function kxRun(calls) {
    (function next(index) {
        if (index >= calls.length) {
            kxResults.done = true;
            return;
        }
        var entry = calls[index];
        var label = entry.label || entry.method;
        var moved = false;
        cefQuery.call(entry.method, entry.params || {}, function (answer) {
            (kxResults.answers[label] = kxResults.answers[label] || []).push(answer);
            if (!moved) {
                moved = true;
                next(index + 1);
            }
        }, entry.values);
    })(0);
}
