// The page's script interface, in the page's own script world. Runs inside a
// function; `externalName` is given. See kxwebviewcontainer.h.
'use strict';
var sameOrigin = false;
try {
    sameOrigin = window.top === window || window.top.location.origin === window.location.origin;
} catch (e) {
    sameOrigin = false;
}
var topApi;
if (sameOrigin && window.top !== window) {
    // The channel is the top document's: a frame of its origin shares its
    // interface (answers reach the frame's own functions; pushes go to the
    // top document).
    try {
        topApi = window.top[externalName];
    } catch (e) {
        topApi = undefined;
    }
    if (topApi && !Object.prototype.hasOwnProperty.call(window, externalName))
        Object.defineProperty(window, externalName, {value: topApi, writable: false, configurable: false, enumerable: false});
} else if (sameOrigin && !Object.prototype.hasOwnProperty.call(window, externalName)) {
    var hasOwn = Object.prototype.hasOwnProperty;
    var fnToString = Function.prototype.toString;
    var parse = JSON.parse;
    // Call ids unique across documents and frames: an answer reaches only
    // the caller.
    var prefix = 'c' + Math.random().toString(36).slice(2) + Date.now().toString(36) + '-';
    var nextId = 1;
    var answers = {};
    var handlers = {};

    var readText = function (text) {
        try {
            return parse(text);
        } catch (e) {
            return text;
        }
    };
    // A function of the page named by a dotted path of own properties from
    // window. Built-ins (eval, Function, setTimeout, ...) are never called:
    // some of them would run the text.
    var pageFunction = function (name) {
        var target = window;
        var parts = name.split('.');
        for (var i = 0; i < parts.length; ++i) {
            if (target === null || (typeof target !== 'object' && typeof target !== 'function'))
                return null;
            if (!hasOwn.call(target, parts[i]))
                return null;
            target = target[parts[i]];
        }
        if (typeof target !== 'function')
            return null;
        var source;
        try {
            source = fnToString.call(target);
        } catch (e) {
            return null;
        }
        return /\{\s*\[native code\]\s*\}\s*$/.test(source) ? null : target;
    };
    var deliver = function (data) {
        if (data.kind === 'reply') {
            var onAnswer = hasOwn.call(answers, data.name) ? answers[data.name] : null;
            if (onAnswer)
                onAnswer(readText(data.text));
            return;
        }
        var value = data.kind === 'rawpush' ? data.text : readText(data.text);
        var list = hasOwn.call(handlers, data.name) ? handlers[data.name].slice() : [];
        list.forEach(function (handler) { handler(value, data.name); });
        var fn = pageFunction(data.name);
        if (fn)
            fn(value);
    };
    window.addEventListener('message', function (event) {
        if (event.source !== window || !event.data || typeof event.data !== 'object')
            return;
        var data = event.data.kxBridgeToPage;
        if (!data || typeof data !== 'object' || typeof data.name !== 'string')
            return;
        deliver(data);
    });

    var api = {
        call: function (method, params, onAnswer, values) {
            var callId = prefix + nextId++;
            var call = {};
            if (values && typeof values === 'object') {
                Object.keys(values).forEach(function (key) { call[key] = values[key]; });
            }
            call.callId = callId;
            call.method = String(method);
            call.params = params === undefined || params === null ? {} : params;
            if (typeof onAnswer === 'function')
                answers[callId] = onAnswer;
            window.postMessage({kxBridgeCall: call}, '*');
            return callId;
        },
        on: function (name, handler) {
            if (typeof handler !== 'function')
                return;
            if (!hasOwn.call(handlers, name))
                handlers[name] = [];
            handlers[name].push(handler);
        },
        off: function (name, handler) {
            if (!hasOwn.call(handlers, name))
                return;
            handlers[name] = handlers[name].filter(function (h) { return h !== handler; });
        }
    };
    Object.freeze(api);
    Object.defineProperty(window, externalName, {value: api, writable: false, configurable: false, enumerable: false});
}
