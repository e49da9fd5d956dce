// The combined picture composed straight on decoded YUV 4:2:0 frames, with the drawing order of
// drawCombinedPicture: background, scenario stretched over the whole picture, answer clipped to
// the rounded inset, border over it. Where the inset's clip and border fall, and how much of
// each pixel they cover, comes from masks drawn with the shared geometry (pip-geometry.ts): the
// shapes are drawn once, and the pictures never go through an RGB canvas, which in a software
// renderer costs more than decoding and encoding together.
import {
  BACKGROUND_COLOR,
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  INSET_BORDER_COLOR,
  INSET_BORDER_WIDTH,
  INSET_RADIUS,
  traceRoundedRect,
  type InsetRect,
} from './pip-geometry';

/** A picture in planar YUV 4:2:0 (I420), planes packed one after the other without padding. */
export type YuvImage = {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8Array;
};

type Planes = { y: Uint8Array; u: Uint8Array; v: Uint8Array; cw: number; ch: number };

export function yuvImage(width: number, height: number): YuvImage {
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  return { width, height, data: new Uint8Array(width * height + 2 * cw * ch) };
}

function planes(image: YuvImage): Planes {
  const { width, height, data } = image;
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  const lumaSize = width * height;
  return {
    y: data.subarray(0, lumaSize),
    u: data.subarray(lumaSize, lumaSize + cw * ch),
    v: data.subarray(lumaSize + cw * ch),
    cw,
    ch,
  };
}

/** The plane layout that copies a frame's visible picture into a YuvImage of its size. */
export function packedI420Layout(width: number, height: number): PlaneLayout[] {
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  return [
    { offset: 0, stride: width },
    { offset: width * height, stride: cw },
    { offset: width * height + cw * ch, stride: cw },
  ];
}

/** An sRGB colour ("#rrggbb") in studio-range BT.601 YUV, as VP8 players read it. */
export function yuvOfColour(hex: string): [number, number, number] {
  const value = Number.parseInt(hex.slice(1), 16);
  const [r, g, b] = [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  return [
    Math.round(16 + 0.2568 * r + 0.5041 * g + 0.0979 * b),
    Math.round(128 - 0.1482 * r - 0.291 * g + 0.4392 * b),
    Math.round(128 + 0.4392 * r - 0.3678 * g - 0.0714 * b),
  ];
}

/**
 * Coverage (0..255) of the inset's rounded clip and of its border over the whole picture, and
 * the border's colour; both masks are CANVAS_WIDTH x CANVAS_HEIGHT.
 */
export type InsetMasks = {
  clip: Uint8Array;
  border: Uint8Array;
  borderColour: [number, number, number];
};

/** Source index for each destination index of a span, nearest sample at pixel centres. */
function sampleMap(from: number, length: number, sourceLength: number, count: number): Int32Array {
  const map = new Int32Array(count);
  const scale = sourceLength / length;
  for (let i = 0; i < count; i += 1) {
    map[i] = Math.min(sourceLength - 1, Math.max(0, Math.floor((i + 0.5 - from) * scale)));
  }
  return map;
}

function chromaMask(mask: Uint8Array, width: number, cw: number, ch: number): Uint8Array {
  const result = new Uint8Array(cw * ch);
  const height = mask.length / width;
  for (let cy = 0; cy < ch; cy += 1) {
    const y0 = 2 * cy;
    const y1 = Math.min(height - 1, y0 + 1);
    for (let cx = 0; cx < cw; cx += 1) {
      const x0 = 2 * cx;
      const x1 = Math.min(width - 1, x0 + 1);
      result[cy * cw + cx] =
        (mask[y0 * width + x0] +
          mask[y0 * width + x1] +
          mask[y1 * width + x0] +
          mask[y1 * width + x1] +
          2) >>
        2;
    }
  }
  return result;
}

type Region = { x0: number; y0: number; x1: number; y1: number };

/**
 * Where a mask covers one plane within a region, found once: rows of whole coverage as
 * (y, first x, end x) triples, and every pixel covered in part (or, with `allAsPartial`, every
 * covered pixel) as (y, x, coverage) triples. Drawing then visits only what the mask covers.
 */
type Coverage = { runs: Int32Array; partial: Int32Array };

function coverageOf(
  mask: Uint8Array,
  stride: number,
  box: Region,
  allAsPartial: boolean,
): Coverage {
  const runs: number[] = [];
  const partial: number[] = [];
  for (let y = box.y0; y < box.y1; y += 1) {
    let runStart = -1;
    for (let x = box.x0; x <= box.x1; x += 1) {
      const a = x < box.x1 ? mask[y * stride + x] : 0;
      const whole = a === 255 && !allAsPartial;
      if (whole && runStart < 0) runStart = x;
      if (!whole && runStart >= 0) {
        runs.push(y, runStart, x);
        runStart = -1;
      }
      if (a !== 0 && !whole) partial.push(y, x, a);
    }
  }
  return { runs: Int32Array.from(runs), partial: Int32Array.from(partial) };
}

/** The region of a plane `scale` times smaller than the picture. */
function scaled(region: Region, scale: number): Region {
  return {
    x0: region.x0 / scale,
    y0: region.y0 / scale,
    x1: Math.ceil(region.x1 / scale),
    y1: Math.ceil(region.y1 / scale),
  };
}

/** One plane's part of the inset: its region, and where the clip and the border cover it. */
type InsetPlane = { box: Region; scale: number; clip: Coverage; border: Coverage };

/** Composes combined pictures for one inset into a reused 1280x720 YuvImage. */
export class YuvCombiner {
  readonly output = yuvImage(CANVAS_WIDTH, CANVAS_HEIGHT);
  private readonly out = planes(this.output);
  private readonly background = yuvOfColour(BACKGROUND_COLOR);
  private readonly borderColour: [number, number, number];
  private readonly luma: InsetPlane;
  private readonly chroma: InsetPlane;
  // Source sample maps of the answer's planes, for the last answer size seen.
  private answerMaps: { key: string; luma: Int32Array[]; chroma: Int32Array[] } | null = null;

  constructor(
    private readonly inset: InsetRect,
    masks: InsetMasks,
  ) {
    const { cw, ch } = this.out;
    this.borderColour = masks.borderColour;
    // Everything the inset touches, border included, in even luma coordinates.
    const clamp = (value: number, max: number) => Math.min(max, Math.max(0, value));
    const region = {
      x0: clamp(Math.floor(inset.x) - 4, CANVAS_WIDTH) & ~1,
      y0: clamp(Math.floor(inset.y) - 4, CANVAS_HEIGHT) & ~1,
      x1: clamp(Math.ceil(inset.x + inset.w) + 4, CANVAS_WIDTH),
      y1: clamp(Math.ceil(inset.y + inset.h) + 4, CANVAS_HEIGHT),
    };
    const plane = (clip: Uint8Array, border: Uint8Array, stride: number, scale: number) => {
      const box = scaled(region, scale);
      return {
        box,
        scale,
        clip: coverageOf(clip, stride, box, false),
        border: coverageOf(border, stride, box, true),
      };
    };
    this.luma = plane(masks.clip, masks.border, CANVAS_WIDTH, 1);
    this.chroma = plane(
      chromaMask(masks.clip, CANVAS_WIDTH, cw, ch),
      chromaMask(masks.border, CANVAS_WIDTH, cw, ch),
      cw,
      2,
    );
  }

  /** The combined picture of a scenario picture and an answer picture (none leaves its area). */
  compose(scenario: YuvImage | null, answer: YuvImage | null): YuvImage {
    if (scenario) this.stretchScenario(scenario);
    else this.fillBackground();
    if (answer) this.blendAnswer(answer);
    this.blendBorder();
    return this.output;
  }

  private fillBackground(): void {
    const [y, u, v] = this.background;
    this.out.y.fill(y);
    this.out.u.fill(u);
    this.out.v.fill(v);
  }

  private stretchScenario(scenario: YuvImage): void {
    if (scenario.width === CANVAS_WIDTH && scenario.height === CANVAS_HEIGHT) {
      this.output.data.set(scenario.data);
      return;
    }
    const source = planes(scenario);
    const { out } = this;
    const stretch = (
      to: Uint8Array,
      from: Uint8Array,
      w: number,
      h: number,
      sw: number,
      sh: number,
    ) => {
      const xs = sampleMap(0, w, sw, w);
      const ys = sampleMap(0, h, sh, h);
      for (let y = 0; y < h; y += 1) {
        const row = ys[y] * sw;
        const at = y * w;
        for (let x = 0; x < w; x += 1) to[at + x] = from[row + xs[x]];
      }
    };
    stretch(out.y, source.y, CANVAS_WIDTH, CANVAS_HEIGHT, scenario.width, scenario.height);
    stretch(out.u, source.u, out.cw, out.ch, source.cw, source.ch);
    stretch(out.v, source.v, out.cw, out.ch, source.cw, source.ch);
  }

  /** Which source column and row each pixel of a plane's region samples, per answer size. */
  private mapsFor(answer: YuvImage, source: Planes): { luma: Int32Array[]; chroma: Int32Array[] } {
    const key = `${answer.width}x${answer.height}`;
    if (this.answerMaps?.key !== key) {
      const { inset } = this;
      const maps = ({ box, scale }: InsetPlane, sw: number, sh: number) => [
        sampleMap(inset.x / scale - box.x0, inset.w / scale, sw, box.x1 - box.x0),
        sampleMap(inset.y / scale - box.y0, inset.h / scale, sh, box.y1 - box.y0),
      ];
      this.answerMaps = {
        key,
        luma: maps(this.luma, answer.width, answer.height),
        chroma: maps(this.chroma, source.cw, source.ch),
      };
    }
    return this.answerMaps;
  }

  private blendAnswer(answer: YuvImage): void {
    const source = planes(answer);
    const { out } = this;
    const maps = this.mapsFor(answer, source);
    const blend = (
      to: Uint8Array,
      from: Uint8Array,
      plane: InsetPlane,
      [xs, ys]: Int32Array[],
      stride: number,
      sw: number,
    ) => {
      const { x0, y0 } = plane.box;
      const { runs, partial } = plane.clip;
      for (let r = 0; r < runs.length; r += 3) {
        const y = runs[r];
        const row = ys[y - y0] * sw;
        const at = y * stride;
        for (let x = runs[r + 1]; x < runs[r + 2]; x += 1) to[at + x] = from[row + xs[x - x0]];
      }
      for (let p = 0; p < partial.length; p += 3) {
        const y = partial[p];
        const x = partial[p + 1];
        const a = partial[p + 2];
        const at = y * stride + x;
        const s = from[ys[y - y0] * sw + xs[x - x0]];
        to[at] = (s * a + to[at] * (255 - a) + 127) / 255;
      }
    };
    blend(out.y, source.y, this.luma, maps.luma, CANVAS_WIDTH, answer.width);
    blend(out.u, source.u, this.chroma, maps.chroma, out.cw, source.cw);
    blend(out.v, source.v, this.chroma, maps.chroma, out.cw, source.cw);
  }

  private blendBorder(): void {
    const { out } = this;
    const [cy, cu, cv] = this.borderColour;
    const paint = (to: Uint8Array, plane: InsetPlane, stride: number, colour: number) => {
      const { partial } = plane.border;
      for (let p = 0; p < partial.length; p += 3) {
        const at = partial[p] * stride + partial[p + 1];
        const a = partial[p + 2];
        to[at] = (colour * a + to[at] * (255 - a) + 127) / 255;
      }
    };
    paint(out.y, this.luma, CANVAS_WIDTH, cy);
    paint(out.u, this.chroma, out.cw, cu);
    paint(out.v, this.chroma, out.cw, cv);
  }
}

type Box = { x: number; y: number; w: number; h: number };

/** The drawing's coverage within `box`, placed into a whole-picture mask. */
function alphaOf(ctx: OffscreenCanvasRenderingContext2D, box: Box): Uint8Array {
  const rgba = ctx.getImageData(box.x, box.y, box.w, box.h).data;
  const alpha = new Uint8Array(CANVAS_WIDTH * CANVAS_HEIGHT);
  for (let row = 0; row < box.h; row += 1) {
    const to = (box.y + row) * CANVAS_WIDTH + box.x;
    const from = row * box.w * 4;
    for (let x = 0; x < box.w; x += 1) alpha[to + x] = rgba[from + 4 * x + 3];
  }
  return alpha;
}

/** Draws the inset's clip and border with the shared geometry and reads back their coverage. */
export function drawInsetMasks(inset: InsetRect): InsetMasks {
  const canvas = new OffscreenCanvas(CANVAS_WIDTH, CANVAS_HEIGHT);
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('Could not initialize the local video composer.');
  // Nothing is drawn outside the inset and its border: only that part is read back.
  const margin = INSET_BORDER_WIDTH + 2;
  const x = Math.max(0, Math.floor(inset.x) - margin);
  const y = Math.max(0, Math.floor(inset.y) - margin);
  const box = {
    x,
    y,
    w: Math.min(CANVAS_WIDTH, Math.ceil(inset.x + inset.w) + margin) - x,
    h: Math.min(CANVAS_HEIGHT, Math.ceil(inset.y + inset.h) + margin) - y,
  };
  traceRoundedRect(ctx, inset, INSET_RADIUS);
  ctx.fillStyle = '#ffffff';
  ctx.fill();
  const clip = alphaOf(ctx, box);
  ctx.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
  ctx.strokeStyle = INSET_BORDER_COLOR;
  ctx.lineWidth = INSET_BORDER_WIDTH;
  ctx.strokeRect(inset.x, inset.y, inset.w, inset.h);
  const border = alphaOf(ctx, box);
  // The border's own colour, from a pixel it covers most.
  let strongest = 0;
  for (let i = 0; i < border.length; i += 1) if (border[i] > border[strongest]) strongest = i;
  const [r, g, b] = ctx.getImageData(
    strongest % CANVAS_WIDTH,
    Math.floor(strongest / CANVAS_WIDTH),
    1,
    1,
  ).data;
  const hex = (value: number) => value.toString(16).padStart(2, '0');
  return { clip, border, borderColour: yuvOfColour(`#${hex(r)}${hex(g)}${hex(b)}`) };
}
