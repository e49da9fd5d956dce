// The combined picture: scenario full frame, answer inset in the lower right corner.

export const CANVAS_WIDTH = 1280;
export const CANVAS_HEIGHT = 720;
export const BACKGROUND_COLOR = '#0f172a';
export const INSET_WIDTH = Math.round(CANVAS_WIDTH * 0.3);
export const INSET_MARGIN = 24;
export const INSET_RADIUS = 18;
export const INSET_BORDER_COLOR = 'rgba(255,255,255,0.95)';
export const INSET_BORDER_WIDTH = 3;

export type InsetRect = { x: number; y: number; w: number; h: number };

/** The inset for an answer of the given intrinsic size (each side taken as at least 1). */
export function pictureInPictureRect(answerWidth: number, answerHeight: number): InsetRect {
  const width = Math.max(1, answerWidth || 0);
  const height = Math.max(1, answerHeight || 0);
  const w = INSET_WIDTH;
  const h = (w * height) / width;
  return { x: CANVAS_WIDTH - w - INSET_MARGIN, y: CANVAS_HEIGHT - h - INSET_MARGIN, w, h };
}

type PathContext = Pick<
  CanvasRenderingContext2D,
  'beginPath' | 'moveTo' | 'lineTo' | 'quadraticCurveTo' | 'closePath'
>;

/** Traces a closed rectangle whose corners are quadratic curves through the rectangle's corners. */
export function traceRoundedRect(ctx: PathContext, rect: InsetRect, radius: number): void {
  const { x, y, w, h } = rect;
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.lineTo(x + w - radius, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + radius);
  ctx.lineTo(x + w, y + h - radius);
  ctx.quadraticCurveTo(x + w, y + h, x + w - radius, y + h);
  ctx.lineTo(x + radius, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - radius);
  ctx.lineTo(x, y + radius);
  ctx.quadraticCurveTo(x, y, x + radius, y);
  ctx.closePath();
}

/**
 * Draws one combined picture: background, stretched scenario, clipped answer, square border. A
 * source without a picture (none) leaves its area as it is, as a video without a frame draws.
 */
export function drawCombinedPicture(
  ctx: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D,
  scenario: CanvasImageSource | null,
  answer: CanvasImageSource | null,
  inset: InsetRect,
): void {
  ctx.fillStyle = BACKGROUND_COLOR;
  ctx.fillRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
  if (scenario) ctx.drawImage(scenario, 0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
  ctx.save();
  traceRoundedRect(ctx, inset, INSET_RADIUS);
  ctx.clip();
  if (answer) ctx.drawImage(answer, inset.x, inset.y, inset.w, inset.h);
  ctx.restore();
  ctx.strokeStyle = INSET_BORDER_COLOR;
  ctx.lineWidth = INSET_BORDER_WIDTH;
  ctx.strokeRect(inset.x, inset.y, inset.w, inset.h);
}
