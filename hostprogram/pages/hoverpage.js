// A resource grid of one picture: resting the pointer on its tile asks for the
// preview, leaving the tile hides it; the host's hide comes back as the push
// "hiddenPreview".
function kxHover() {
    cefQuery.call('showHoverPreview', {id: 'meadow', title: 'Meadow'}, function (answer) {
        document.getElementById('status').textContent = 'preview: ' + JSON.stringify(answer);
    });
}
window.hiddenPreview = function (result) {
    document.getElementById('status').textContent = 'hidden: ' + JSON.stringify(result);
};
window.addEventListener('DOMContentLoaded', function () {
    var tile = document.getElementById('tile');
    tile.addEventListener('mouseenter', kxHover);
    tile.addEventListener('mouseleave', function () { cefQuery.call('hideHoverPreview', {}, function () {}); });
    cefQuery.call('getHoverPreviewStatus', {}, function (answer) {
        document.getElementById('status').textContent = 'status: ' + JSON.stringify(answer);
    });
});
