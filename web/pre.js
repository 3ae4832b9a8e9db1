// The page's side of the game, run before the module starts (linked with
// --pre-js). The page's address says how to start the game:
//   VARTOK_<NAME>=<value>  sets the environment variable before main;
//   arg=<value>            one command-line argument, in the order given;
//   file=<url>             fetched (relative to the page) before main into
//                          /tmp/<its base name>.
// e.g. index.html?file=big.brg&arg=-b&arg=/tmp/big.brg&VARTOK_SEED=7
// The slots, the kept bridge and the progress live in IndexedDB, mounted at
// /vartok-kept and filled before main; the game writes them back after each
// change. window.vartok holds the game's figures, updated every pass.

window.vartok = {ready: false, passes: 0, steps: 0, mode: '', syncs: 0, exited: false};

(function () {
  var query = new URLSearchParams(window.location.search);
  var args = [];
  var environment = [];
  var files = [];
  query.forEach(function (value, name) {
    if (/^VARTOK_[A-Za-z0-9_]+$/.test(name))
      environment.push([name, value]);
    else if (name === 'arg')
      args.push(value);
    else if (name === 'file')
      files.push(value);
  });
  Module['arguments'] = args;

  // The last part of a URL's path, or null when it names no plain file.
  function baseName(url) {
    var path = new URL(url, window.location.href).pathname;
    var name = decodeURIComponent(path.substring(path.lastIndexOf('/') + 1));
    if (name === '' || name === '.' || name === '..' || name.indexOf('/') >= 0)
      return null;
    return name;
  }

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    environment.forEach(function (pair) { ENV[pair[0]] = pair[1]; });

    files.forEach(function (url, index) {
      var name = baseName(url);
      if (name === null) {
        console.error('Not a file name: ' + url);
        return;
      }
      var dependency = 'vartok-file-' + index;
      addRunDependency(dependency);
      fetch(url).then(function (response) {
        if (!response.ok)
          throw new Error(response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      }).then(function (bytes) {
        FS.writeFile('/tmp/' + name, new Uint8Array(bytes));
      }).catch(function (error) {
        console.error('Unable to fetch ' + url + ': ' + error);
      }).finally(function () {
        removeRunDependency(dependency);
      });
    });

    // The kept files from IndexedDB; without it they live in memory only.
    try {
      FS.mkdir('/vartok-kept');
      FS.mount(FS.filesystems.IDBFS, {}, '/vartok-kept');
    } catch (error) {
      console.error('No IndexedDB for the slots: ' + error);
      return;
    }
    addRunDependency('vartok-kept');
    FS.syncfs(true, function (error) {
      if (error)
        console.error('Unable to read the slots from IndexedDB: ' + error);
      removeRunDependency('vartok-kept');
    });
  });

  // One write back to IndexedDB at a time; a request during one makes
  // another once it is done, so that the last change is always written.
  var syncing = false;
  var again = false;
  Module['vartokSyncKept'] = function () {
    if (syncing) {
      again = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error)
        console.error('Unable to write the slots to IndexedDB: ' + error);
      else
        window.vartok.syncs += 1;
      if (again) {
        again = false;
        Module['vartokSyncKept']();
      }
    });
  };

  var onExit = Module['onExit'];
  Module['onExit'] = function (status) {
    window.vartok.exited = true;
    window.vartok.status = status;
    if (onExit)
      onExit(status);
  };
  var onAbort = Module['onAbort'];
  Module['onAbort'] = function (what) {
    window.vartok.exited = true;
    if (onAbort)
      onAbort(what);
  };
})();
