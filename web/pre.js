// The page's side of the game, run before the module starts (linked with
// --pre-js). The page's address says how to start the game:
//   VARTOK_<NAME>=<value>  sets the environment variable before main
//                          (VARTOK_STATE_FILE only in /tmp/);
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
  // A link is anyone's input: the file the game writes its end state to
  // must lie in /tmp, never over a slot or the game's data.
  function writableByLink(name, value) {
    if (name !== 'VARTOK_STATE_FILE')
      return true;
    return value.indexOf('/tmp/') === 0 && value.split('/').indexOf('..') < 0;
  }

  Module['preRun'].push(function () {
    environment.forEach(function (pair) {
      if (writableByLink(pair[0], pair[1]))
        ENV[pair[0]] = pair[1];
      else
        console.error('Ignored ' + pair[0] + '=' + pair[1] + ': the page writes it only in /tmp/');
    });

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
      else
        takeLeftFiles();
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

  // What leaving the page writes cannot wait for IndexedDB: the browser
  // drops its writes once the page is gone. Such a file goes into the
  // page's local storage at once instead (text, while it fits there), and
  // the next visit moves it into the kept folder and IndexedDB.
  var kLeftPrefix = 'vartok-left:';
  Module['vartokWriteNow'] = function (path) {
    try {
      window.localStorage.setItem(kLeftPrefix + path, FS.readFile(path, {encoding: 'utf8'}));
    } catch (error) {
      console.error('Unable to keep ' + path + ' on leaving the page: ' + error);
    }
  };
  function takeLeftFiles() {
    var taken = [];
    try {
      for (var i = 0; i < window.localStorage.length; ++i) {
        var key = window.localStorage.key(i);
        var path = key.substring(kLeftPrefix.length);
        if (key.indexOf(kLeftPrefix) === 0 && path.indexOf('/vartok-kept/') === 0 &&
            path.indexOf('/', '/vartok-kept/'.length) < 0) {
          FS.writeFile(path, window.localStorage.getItem(key));
          taken.push(key);
        }
      }
    } catch (error) {
      console.error('Unable to take back what the last visit kept: ' + error);
    }
    if (taken.length === 0)
      return;
    FS.syncfs(false, function (error) {
      if (error)
        return;
      taken.forEach(function (key) { window.localStorage.removeItem(key); });
    });
  }

  // Leaving the page keeps an unsaved bridge, as quitting does on the desktop.
  window.addEventListener('pagehide', function () {
    if (Module['_vartok_page_hidden'])
      Module['_vartok_page_hidden']();
  });

  // The game ended (exit() in C, a start-up failure say): the runtime
  // stays, so the end goes through quit, which throws to stop the caller.
  Module['quit'] = function (status, toThrow) {
    window.vartok.exited = true;
    window.vartok.status = status;
    if (Module['setStatus'])
      Module['setStatus']('The game ended (status ' + status + '); the browser\'s console says why.');
    throw toThrow;
  };
  var onAbort = Module['onAbort'];
  Module['onAbort'] = function (what) {
    window.vartok.exited = true;
    if (Module['setStatus'])
      Module['setStatus']('The game stopped with an error; the browser\'s console says which.');
    if (onAbort)
      onAbort(what);
  };
})();
