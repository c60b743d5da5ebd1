// The page side's half in its own script world (the page's scripts cannot
// reach it): it holds the channel, stamps each message with the document's
// origin and passes calls and answers between the page and the relay.
// Runs inside a function after qwebchannel.js; `relayName` is given.
'use strict';
var sameOrigin = false;
try {
    sameOrigin = window.top === window || window.top.location.origin === window.location.origin;
} catch (e) {
    sameOrigin = false;
}
var transport = (typeof qt !== 'undefined' && qt) ? qt.webChannelTransport : undefined;
if (sameOrigin && transport) {
    var origin = location.protocol + '//' + location.host;
    var isTop = window.top === window;
    var relay = null;
    var waiting = [];
    var sendText = function (text) {
        if (relay)
            relay.call(text);
        else
            waiting.push(text);
    };
    window.addEventListener('message', function (event) {
        if (event.source !== window || !event.data || typeof event.data !== 'object')
            return;
        var call = event.data.kxBridgeCall;
        if (!call || typeof call !== 'object')
            return;
        sendText(JSON.stringify({call: call, origin: origin, top: isTop}));
    });
    new QWebChannel(transport, function (channel) {
        var object = channel.objects[relayName];
        object.toPage.connect(function (kind, name, text) {
            window.postMessage({kxBridgeToPage: {kind: String(kind), name: String(name), text: String(text)}}, '*');
        });
        object.call(JSON.stringify({ready: true, origin: origin, top: isTop}));
        relay = object;
        var queued = waiting;
        waiting = [];
        queued.forEach(function (text) { relay.call(text); });
    });
}
