// A feature pane's calls of "common.fabrofeature", then the match parameters
// of the document, pushed to the page's callback.
window.onMatch = kxPush('onMatch');

var klm = {func: 'crop', page_name: 'pane', module_name: 'list', element_name: 'btn', extra: 1};
kxRun([
    {method: 'common.fabrofeature.getFabroShapeSupportInfo'},
    {method: 'common.fabrofeature.getFabroFeatureInfoMap', params: {type: 'pictures'}},
    {label: 'unknownFeature', method: 'common.fabrofeature.getFabroFeatureInfoMap', params: {type: 'partialzoom'}},
    {method: 'common.fabrofeature.canOpenFabroFeature', params: {pluginName: 'kcrop'}},
    {method: 'common.fabrofeature.openFabroFeature', params: {klmInfo: klm}},
    {method: 'common.fabrofeature.reportResourceUse', params: {klmInfo: klm}},
    {method: 'common.fabrofeature.moduleItemsChange', params: {openModules: 'a,,b'}},
    {method: 'common.fabrofeature.getKLMInfo'},
    {method: 'getMatchParams', params: {scene: 'pane'}, values: {callback: 'onMatch'}}
]);
