// The offline cache: the page's files, fetched from the network while it
// answers (so a new build is picked up at once) and from the cache when it
// does not.
function pixitoneStartOfflineCache(scope) {
  const cacheName = 'pixitone';
  const files = ['./', 'index.html', 'pixitone.js', 'pixitone.wasm', 'manifest.webmanifest', 'icon-192.png',
                 'icon-512.png'];
  scope.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => scope.skipWaiting()));
  });
  scope.addEventListener('activate', (event) => event.waitUntil(scope.clients.claim()));
  scope.addEventListener('fetch', (event) => {
    if (event.request.method !== 'GET') return;
    event.respondWith(
      fetch(event.request)
        .then((response) => {
          if (response.ok) {
            const copy = response.clone();
            caches.open(cacheName).then((cache) => cache.put(event.request, copy));
          }
          return response;
        })
        .catch(() => caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || Response.error())),
    );
  });
}
