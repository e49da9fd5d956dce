function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the media data.'));
    reader.readAsDataURL(blob);
  });
}

/** All bytes of the blob as standard padded base64 without line breaks or a "data:" prefix. */
export async function blobToBase64(blob: Blob): Promise<string> {
  // The engine's own encoder is the fastest way to base64 a whole video. An untyped copy keeps
  // the media type (which may hold commas, as in "codecs=vp8,opus") out of the data URL's
  // header, so the first comma ends it.
  const dataUrl = await readAsDataUrl(new Blob([blob]));
  return dataUrl.slice(dataUrl.indexOf(',') + 1);
}
