var report = {origin: location.origin, api: typeof window.cefQuery, qt: typeof qt};
if (window.cefQuery) {
    cefQuery.call('echo', {from: location.origin}, function (answer) {
        report.answer = answer;
        parent.postMessage({frameReport: report}, '*');
    });
} else {
    parent.postMessage({frameReport: report}, '*');
}
