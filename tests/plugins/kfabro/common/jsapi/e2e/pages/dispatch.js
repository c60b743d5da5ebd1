kxRun([
    {method: 'dispatchMethod', params: {method: 'echo', n: 1, text: 'a"b'}}
]);
