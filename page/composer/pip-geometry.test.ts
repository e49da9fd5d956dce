import { describe, expect, it } from 'vitest';
import { drawCombinedPicture, pictureInPictureRect, type InsetRect } from './pip-geometry';

describe('pictureInPictureRect', () => {
  it.each<[string, number, number, InsetRect]>([
    ['landscape 4:3', 640, 480, { x: 872, y: 408, w: 384, h: 288 }],
    ['landscape 16:9', 1280, 720, { x: 872, y: 480, w: 384, h: 216 }],
    ['portrait', 720, 1280, { x: 872, y: 720 - 682.6667 - 24, w: 384, h: 682.6667 }],
    ['size reported as 0x0', 0, 0, { x: 872, y: 312, w: 384, h: 384 }],
    ['taller than the canvas runs above the top', 100, 400, { x: 872, y: -840, w: 384, h: 1536 }],
  ])('%s', (_name, width, height, expected) => {
    const rect = pictureInPictureRect(width, height);
    expect(rect.x).toBe(expected.x);
    expect(rect.w).toBe(expected.w);
    expect(rect.h).toBeCloseTo(expected.h, 3);
    expect(rect.y).toBeCloseTo(expected.y, 3);
  });

  it('puts a portrait inset top at 13.33', () => {
    expect(pictureInPictureRect(720, 1280).y).toBeCloseTo(13.33, 2);
  });
});

describe('drawCombinedPicture', () => {
  it('draws background, scenario, clipped answer with quadratic corners, then a square border', () => {
    const calls: string[] = [];
    const ctx = new Proxy(
      {},
      {
        get:
          (_target, name: string) =>
          (...args: unknown[]) =>
            calls.push(
              `${name}(${args.map((a) => (typeof a === 'object' ? 'img' : a)).join(',')})`,
            ),
        set: (_target, name: string, value) => (calls.push(`${name}=${value}`), true),
      },
    ) as unknown as CanvasRenderingContext2D;
    const img = {} as CanvasImageSource;
    drawCombinedPicture(ctx, img, img, { x: 872, y: 408, w: 384, h: 288 });
    expect(calls).toEqual([
      'fillStyle=#0f172a',
      'fillRect(0,0,1280,720)',
      'drawImage(img,0,0,1280,720)',
      'save()',
      'beginPath()',
      'moveTo(890,408)',
      'lineTo(1238,408)',
      'quadraticCurveTo(1256,408,1256,426)',
      'lineTo(1256,678)',
      'quadraticCurveTo(1256,696,1238,696)',
      'lineTo(890,696)',
      'quadraticCurveTo(872,696,872,678)',
      'lineTo(872,426)',
      'quadraticCurveTo(872,408,890,408)',
      'closePath()',
      'clip()',
      'drawImage(img,872,408,384,288)',
      'restore()',
      'strokeStyle=rgba(255,255,255,0.95)',
      'lineWidth=3',
      'strokeRect(872,408,384,288)',
    ]);
  });
});
