// The page's service worker: keeps the game's files in a cache named after the build, so that
// the game starts and plays with no network after the first visit. Files are served from the
// cache first; anything else (a test's trace, say) goes to the network. build-web fills in the
// version.
const CACHE = 'crowdroll-@VERSION@';
// The build the page picks (see shell.html): with SIMD where a tiny SIMD module validates, else
// the fallback; only that one is kept.
const SIMD = [0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11];
let hasSimd = false;
try {
  hasSimd = WebAssembly.validate(new Uint8Array(SIMD));
} catch (e) {}
const BUILD = hasSimd ? 'index' : 'index-nosimd';
const FILES = ['./', BUILD + '.js', BUILD + '.wasm', 'index.data', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('crowdroll-') && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's address carries its options (?seed=3): every address of the page is the page.
  const key = request.mode === 'navigate' ? './' : request;
  event.respondWith(
    caches.open(CACHE).then((cache) =>
      cache.match(key, { ignoreSearch: request.mode === 'navigate' }).then((hit) => hit || fetch(request)),
    ),
  );
});
