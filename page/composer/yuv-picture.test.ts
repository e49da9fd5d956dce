import { describe, expect, it } from 'vitest';
import { CANVAS_HEIGHT, CANVAS_WIDTH, pictureInPictureRect } from './pip-geometry';
import { YuvCombiner, yuvImage, yuvOfColour, type InsetMasks, type YuvImage } from './yuv-picture';

function flat(width: number, height: number, [y, u, v]: number[]): YuvImage {
  const image = yuvImage(width, height);
  const luma = width * height;
  const chroma = (image.data.length - luma) / 2;
  image.data
    .fill(y, 0, luma)
    .fill(u, luma, luma + chroma)
    .fill(v, luma + chroma);
  return image;
}

function lumaAt(image: YuvImage, x: number, y: number): number {
  return image.data[y * image.width + x];
}

// Square masks stand in for the drawn ones: full clip inside the inset, a half-covering
// border on its top row.
function squareMasks(inset: { x: number; y: number; w: number; h: number }): InsetMasks {
  const clip = new Uint8Array(CANVAS_WIDTH * CANVAS_HEIGHT);
  const border = new Uint8Array(CANVAS_WIDTH * CANVAS_HEIGHT);
  for (let y = Math.ceil(inset.y); y < inset.y + inset.h; y += 1) {
    clip.fill(255, y * CANVAS_WIDTH + inset.x, y * CANVAS_WIDTH + inset.x + inset.w);
  }
  const top = Math.ceil(inset.y) * CANVAS_WIDTH;
  border.fill(128, top + inset.x, top + inset.x + inset.w);
  return { clip, border, borderColour: [235, 128, 128] };
}

describe('YuvCombiner', () => {
  const inset = pictureInPictureRect(640, 480); // 384x288 at (872, 408)
  const combiner = new YuvCombiner(inset, squareMasks(inset));

  it.each([
    ['a scenario of the output size', 1280, 720],
    ['a smaller scenario, stretched', 640, 360],
    ['a portrait scenario, stretched', 360, 640],
  ])('puts %s under an answer in the inset', (_case, width, height) => {
    const picture = combiner.compose(
      flat(width, height, [60, 100, 150]),
      flat(640, 480, [200, 90, 40]),
    );
    expect(lumaAt(picture, 10, 10)).toBe(60);
    expect(lumaAt(picture, 1279, 719)).toBe(60);
    expect(lumaAt(picture, 1064, 552)).toBe(200);
    expect(lumaAt(picture, 871, 552)).toBe(60);
    // The half-covering border over the answer: halfway between answer and white.
    expect(lumaAt(picture, 1000, 408)).toBe(Math.round((235 * 128 + 200 * 127) / 255));
    const chromaStart = CANVAS_WIDTH * CANVAS_HEIGHT;
    expect(picture.data[chromaStart]).toBe(100);
    expect(picture.data[chromaStart + (552 / 2) * 640 + 1064 / 2]).toBe(90);
  });

  it('shows the background without a scenario and leaves the inset without an answer', () => {
    const picture = combiner.compose(null, null);
    const [y] = yuvOfColour('#0f172a');
    expect(lumaAt(picture, 10, 10)).toBe(y);
    expect(lumaAt(picture, 1064, 552)).toBe(y);
  });

  it.each([
    ['#000000', [16, 128, 128]],
    ['#ffffff', [235, 128, 128]],
    ['#0f172a', [36, 138, 123]],
  ])('converts %s to studio-range YUV', (hex, yuv) => {
    expect(yuvOfColour(hex)).toEqual(yuv);
  });
});
