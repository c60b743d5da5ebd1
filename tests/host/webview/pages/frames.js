// The other origin's frame comes from the address in the query ("cross").
window.kxResults = {frames: []};
window.addEventListener('message', function (event) {
    if (event.data && event.data.frameReport)
        kxResults.frames.push(event.data.frameReport);
});
window.addEventListener('DOMContentLoaded', function () {
    var same = document.createElement('iframe');
    same.src = 'frame.html';
    document.body.appendChild(same);
    var cross = new URLSearchParams(location.search).get('cross');
    if (cross) {
        var other = document.createElement('iframe');
        other.src = cross;
        document.body.appendChild(other);
    }
});
