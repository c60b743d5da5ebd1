window.kxResults = {ticks: []};
var tickNumber = 0;
setInterval(function () {
    var n = ++tickNumber;
    cefQuery.call('tick', {n: n, page: location.href}, function (answer) {
        kxResults.ticks.push({n: n, answer: answer});
    });
}, 20);
