// The session kept in the browser, in IndexedDB. The machine's worker
// writes it a chunk at a time: each save adds the lines of the events since
// the last one and the new header, so that a save costs what the last
// second of play added, however long the session, and neither the page
// nor the worker holds a copy of its text. One session is kept, that of
// the power-on that saved last: a power-on's first save, or one after
// another tab's, writes its whole session afresh as one chunk.
//
// Database 'pixitone': store 'meta', key 'kept' -> {owner, header, events,
// chunks}; store 'chunks', key [owner, index] -> the text of some lines. A
// transaction writes a chunk and the record that counts it together, so the
// store always holds a whole session.

class PixitoneSessionStore {
  static kDatabase = 'pixitone';
  static kVersion = 1;
  // Where pages kept the whole text before (localStorage): read once, and
  // removed when the store holds the session that replayed it.
  static kLegacyKey = 'pixitone.session';

  constructor() {
    this.database = null;
  }

  // A name for the session of one power-on.
  static newOwner() {
    return `${Date.now().toString(36)}-${Math.floor(Math.random() * 2 ** 32).toString(36)}`;
  }

  // Why a failure happened, in a few words.
  static describe(error) {
    if (!error) return 'the browser gave no reason';
    if (error.name === 'QuotaExceededError') return 'the browser\'s storage for this page is full';
    const message = error.message ? `${error.name ? `${error.name}: ` : ''}${error.message}` : String(error);
    return message.replace(/\.$/, '');
  }

  open() {
    if (!this.database) {
      this.database = new Promise((resolve, reject) => {
        if (typeof indexedDB === 'undefined') throw new Error('this browser has no IndexedDB here');
        const request = indexedDB.open(PixitoneSessionStore.kDatabase, PixitoneSessionStore.kVersion);
        request.onupgradeneeded = () => {
          request.result.createObjectStore('meta');
          request.result.createObjectStore('chunks');
        };
        request.onsuccess = () => {
          const database = request.result;
          // A newer page's upgrade, or the site's data cleared: open again
          // at the next call.
          database.onversionchange = () => {
            database.close();
            this.database = null;
          };
          database.onclose = () => {
            this.database = null;
          };
          resolve(database);
        };
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('an older tab of this page holds the storage open'));
      }).catch((error) => {
        this.database = null;
        throw error;
      });
    }
    return this.database;
  }

  // A transaction over both stores; `body(stores, abort)` issues its
  // requests and returns a function that gives the result once it commits.
  // abort() ends it with null, abort(error) with that error.
  async transact(mode, body) {
    const database = await this.open();
    return new Promise((resolve, reject) => {
      const transaction = database.transaction(['meta', 'chunks'], mode);
      let result = () => null;
      let failure = null;
      transaction.oncomplete = () => resolve(result());
      transaction.onabort = () => {
        if (failure || transaction.error) reject(failure || transaction.error);
        else resolve(null);
      };
      const abort = (error = null) => {
        failure = error;
        transaction.abort();
      };
      result = body({ meta: transaction.objectStore('meta'), chunks: transaction.objectStore('chunks') }, abort);
    });
  }

  // The kept session's header (its first lines, with the frame count), or
  // null when none is kept.
  header() {
    return this.transact('readonly', ({ meta }) => {
      const request = meta.get('kept');
      return () => (request.result ? request.result.header : null);
    });
  }

  // The kept session's text, or null.
  read() {
    return this.transact('readonly', ({ meta, chunks }, abort) => {
      let text = null;
      const request = meta.get('kept');
      request.onsuccess = () => {
        const kept = request.result;
        if (!kept) return;
        const all = chunks.getAll(IDBKeyRange.bound([kept.owner, 0], [kept.owner, Infinity]));
        all.onsuccess = () => {
          if (all.result.length !== kept.chunks) {
            abort(new Error(`the kept session has ${all.result.length} of its ${kept.chunks} chunks`));
            return;
          }
          text = kept.header + all.result.join('');
        };
      };
      return () => text;
    });
  }

  // One save of `owner`'s session. `take(kept)` runs inside the
  // transaction with the record of what the store holds of this owner
  // ({header, events}, or null when it holds another's or none) and gives
  // {header, events, lines}: the header now, the event count now and the
  // lines of the events that the store lacks (all of them for null); or
  // null when there is nothing to save. Resolves to the record written, or
  // null; rejects with the browser's error, and then nothing is written.
  save(owner, take) {
    return this.transact('readwrite', ({ meta, chunks }, abort) => {
      let written = null;
      const request = meta.get('kept');
      request.onsuccess = () => {
        const kept = request.result && request.result.owner === owner ? request.result : null;
        let update;
        try {
          update = take(kept);
        } catch (error) {
          abort(error);
          return;
        }
        if (!update) {
          abort();
          return;
        }
        if (!kept) chunks.clear();
        const index = kept ? kept.chunks : 0;
        if (update.lines) chunks.put(update.lines, [owner, index]);
        written = { owner, header: update.header, events: update.events, chunks: index + (update.lines ? 1 : 0) };
        meta.put(written, 'kept');
      };
      return () => written;
    });
  }
}
