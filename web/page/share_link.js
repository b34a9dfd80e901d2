// Shared links: a session in the address's fragment. `#s=` holds the
// session's compact bytes (session/share_link.h), deflated and in base64url;
// links of the first form, `#session=` with the deflated session text, still
// open.

const PixitoneLink = {
  async deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  },

  async inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    try {
      return new Uint8Array(await new Response(stream).arrayBuffer());
    } catch (error) {
      // The stream only says that the fetch failed.
      throw new Error('its data does not decompress (cut short or changed?)');
    }
  },

  base64url(bytes) {
    let binary = '';
    for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  },

  fromBase64url(text) {
    if (text.length % 4 === 1) throw new Error('its data is cut short');
    const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
    return Uint8Array.from(atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4)), (char) => char.charCodeAt(0));
  },

  // The fragment for a session's compact bytes.
  async fragment(packed) {
    return `#s=${PixitoneLink.base64url(await PixitoneLink.deflate(packed))}`;
  },

  // What a fragment holds: {packed} or {text} (the first form), null when
  // it holds no session. Throws "the link is damaged: ...".
  async read(hash) {
    const match = /^#(s|session)=(.*)$/s.exec(hash);
    if (!match) return null;
    try {
      if (!/^[A-Za-z0-9_-]+$/.test(match[2])) throw new Error('it has characters that no link of ours has');
      const bytes = await PixitoneLink.inflate(PixitoneLink.fromBase64url(match[2]));
      return match[1] === 's' ? { packed: bytes } : { text: bytes };
    } catch (error) {
      throw new Error(`the link is damaged: ${error.message}`);
    }
  },
};
