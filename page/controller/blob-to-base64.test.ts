import { describe, expect, it } from 'vitest';
import { blobToBase64 } from './blob-to-base64';

describe('blobToBase64', () => {
  const everyByte = Uint8Array.from({ length: 256 * 300 + 2 }, (_, i) => (i * 7) % 256);
  it.each<[string, Uint8Array<ArrayBuffer>]>([
    ['empty', new Uint8Array()],
    ['one byte, two pads', Uint8Array.of(0xfb)],
    ['two bytes, one pad', Uint8Array.of(0xfb, 0xff)],
    ['three bytes, "+" and "/"', Uint8Array.of(0xfb, 0xef, 0xff)],
    ['every byte value, many blocks', everyByte],
  ])('%s', async (_name, bytes) => {
    const text = await blobToBase64(new Blob([bytes], { type: 'video/webm;codecs=vp8,opus' }));
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    expect(text).not.toMatch(/[\r\n]|^data:/);
  });
});
