// Spreading a whole video into String.fromCharCode would overflow the argument limit.
const CHUNK_BYTES = 0x8000;

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the media data.'));
    reader.readAsArrayBuffer(blob);
  });
}

/** All bytes of the blob as standard padded base64 without line breaks or a "data:" prefix. */
export async function blobToBase64(blob: Blob): Promise<string> {
  const bytes = await readBytes(blob);
  const parts: string[] = [];
  for (let offset = 0; offset < bytes.length; offset += CHUNK_BYTES) {
    parts.push(String.fromCharCode(...bytes.subarray(offset, offset + CHUNK_BYTES)));
  }
  return btoa(parts.join(''));
}
