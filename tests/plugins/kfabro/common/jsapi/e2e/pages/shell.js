// The page methods of HTTP, the shell and commands, the shop and the utility
// sub-handlers, each called once. The address of the service to fetch from
// and of the shortcut's icon come in the page's query: ?api=<base>.
var api = decodeURIComponent(location.search.replace(/^\?api=/, ''));
window.onHttp = kxPush('onHttp');
window.onHttpPost = kxPush('onHttpPost');
window.onHttpDelete = kxPush('onHttpDelete');
window.pluginloadComplete = kxPush('pluginloadComplete');
// The shortcut exists once its callback came: then it is read back and deleted.
window.onShortcut = function (value) {
    kxPush('onShortcut')(value);
    kxRun([
        {method: 'fabro.util.resolveDesktopShortCut', params: {shortCutName: 'Page Shop', argument: '/shop "x"'}},
        {method: 'fabro.util.deleteDesktopShortCut', params: {shortCutName: 'Page Shop'}}
    ]);
};

kxRun([
    {method: 'httpGet', params: {url: api + '/data.json', callback: 'onHttp', header: {'X-Page': 'shell'}}},
    {method: 'httpPost', params: {url: api + '/echo', callback: 'onHttpPost', data: {a: 'b&c'}}},
    {method: 'httpDelete', params: {url: api + '/echo', callback: 'onHttpDelete'}},
    {method: 'rsaAesEncrypt', params: {data: {text: 'page'}}},
    {method: 'checkNetworkOnline'},
    {method: 'writeLogInfo', params: {text: 'from the page', level: 'error'}},
    {method: 'navigateOnNewWindow', params: {url: 'https://example.com/help'}},
    {method: 'openLocalPath', params: {path: '/'}},
    {method: 'getDesktopPath'},
    {method: 'getScreenResolution'},
    {method: 'triggerCommand', params: {commandid: 'PageCommand'}},
    {method: 'triggerVmoCmd', params: {vmocmdid: 'PageVmo'}},
    {method: 'isHitABTest'},
    {method: 'isActiveDocInCoopMode'},
    {method: 'getDocCustomPropertyValue', params: {key: 'VMOTemplateUUID'}},
    {method: 'getFabroResourceShopInfo'},
    {method: 'openFabroResourceShop', params: {entry: 'page', action: 'home'}},
    {method: 'openFabroPageShowDetail', params: {action: 'detail', content: 'id=7'}},
    {method: 'openTavroPluginPage', params: {pluginName: 'pageplugin', pageType: 'shop'}},
    {method: 'common.util.canOpenApp', params: {appId: 'pageapp', dependParams: ['a']}},
    {method: 'common.util.openApp', params: {appId: 'pageapp', src: 'page', appParams: {cmdLine: 'run --x "y z"'}}},
    {method: 'fabro.util.openTavroPluginPage', params: {pluginName: 'pageplugin', pageType: 'list'}},
    {method: 'fabro.util.getPluginFeatureList', params: {pluginName: 'pageplugin'}},
    {method: 'fabro.util.creatDesktopShortCut',
     params: {icon: api + '/icon.png', argument: '/shop "x"', shortCutName: 'Page Shop', description: 'from the page'},
     values: {callback: 'onShortcut'}}
]);
