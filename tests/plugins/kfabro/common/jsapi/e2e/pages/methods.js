// Every page method of the frame, the account, the settings and storage and
// the skin, called once (the local storage twice, around a deletion).
window.onAccountState = kxPush('onAccountState');
window.onUiEvent = kxPush('onUiEvent');

kxRun([
    {method: 'onScriptReady'},
    {method: 'notifyWebPageInitialed'},
    {method: 'webLoadFinish'},
    {method: 'notifyWebPerfCollect'},
    {method: 'showWindow'},
    {method: 'showUserInfoTips'},
    {method: 'registPushUIEventHandler', params: {handler: 'onUiEvent'}},
    {method: 'dispatchMethod', params: {method: 'echo'}},
    {method: 'common.report.dataWarehouseSend', params: {eventName: 'page_probe', content: [{attribute: 'a', value: 'b'}]}},
    // Answered twice: the call itself, then the state pushed to its callback.
    {method: 'getUserAccountInfoState', params: {forceUpdate: true}, values: {callback: 'onAccountState'}},
    {method: 'getUserProfessionNew'},
    {method: 'login', params: {from: 'page'}, values: {callback: 'onLogin'}},
    {method: 'logout', params: {from: 'page'}},
    {method: 'getConfig', params: {key: 'SWITCH', defaultValue: 'OFF', queryModule: 'MyModule'}},
    {method: 'setPluginRegeditValue', params: {plugin: 'PagePlugin', key: 'PageKey', value: 'MiXeD'}},
    {method: 'getPluginRegeditValue', params: {plugin: 'pageplugin', key: 'PageKey'}},
    {method: 'setCommonProperty', params: {key: 'pageShared', value: {n: 3, s: 'x'}}},
    {method: 'getCommonProperty', params: {key: 'pageShared'}},
    {label: 'storageBefore', method: 'localStorageBatchGet', params: {key: 'theme,lang'}},
    {method: 'localStorageBatchDelete', params: {key: 'theme'}},
    {label: 'storageAfter', method: 'localStorageBatchGet', params: {key: 'theme,lang'}},
    {method: 'getCurrentSkinName'},
    {method: 'getSkinColorConfig', params: {config: {panel: {bg: '#111111', missing: '#222222'}}}},
    {method: 'getSkinHintConfig', params: {config: {panel: {gap: 3, none: 5}}}}
]);
