// A resource grid's hover: the page asks for the preview of the picture under
// the pointer (the arguments come in the address's fragment), then whether
// previews may show; the host's hide of the popup comes back as the push
// "hiddenPreview".
window.hiddenPreview = kxPush('hiddenPreview');
var kxHover = JSON.parse(decodeURIComponent(location.hash.slice(1)));
kxRun(kxHover.calls);
