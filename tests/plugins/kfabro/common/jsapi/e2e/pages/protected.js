// An allowed page tries to widen the page rule and to read the service's
// allow-list and key; then writes a group of its own.
kxRun([
    {label: 'writeOrigins', method: 'setPluginRegeditValue',
     params: {plugin: 'kfabrocommon', key: 'scriptPageOrigins', value: 'https://pages.example'}},
    {label: 'writeOther', method: 'setPluginRegeditValue',
     params: {plugin: 'KFabroCommon', key: 'pageChosen', value: 'x'}},
    {label: 'readOrigins', method: 'getPluginRegeditValue', params: {plugin: 'KFABROCOMMON', key: 'scriptPageOrigins'}},
    {label: 'readKey', method: 'getPluginRegeditValue', params: {plugin: 'kfabrocommon/', key: 'servicePublicKey'}},
    {label: 'writeOwn', method: 'setPluginRegeditValue', params: {plugin: 'pageplugin', key: 'after', value: 'yes'}}
]);
