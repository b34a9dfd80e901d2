// Where the one script runs decides what it is: the page, the machine's
// worker (machine_worker.js) or the offline cache (service_worker.js).
if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  pixitoneStartPage();
} else if (typeof ServiceWorkerGlobalScope !== 'undefined' && self instanceof ServiceWorkerGlobalScope) {
  pixitoneStartOfflineCache(self);
} else if (typeof DedicatedWorkerGlobalScope !== 'undefined' && self instanceof DedicatedWorkerGlobalScope) {
  new PixitoneMachineWorker(self);
}
