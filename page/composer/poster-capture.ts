import { CANVAS_HEIGHT, CANVAS_WIDTH } from './pip-geometry';
import { posterTimeFor } from './media-timing';
import { seekVideoTo } from './video-helpers';

/** A PNG of the canvas's current picture, or null when encoding gives nothing or fails. */
export async function canvasToPngBlob(canvas: HTMLCanvasElement): Promise<Blob | null> {
  try {
    return await encodePng(canvas);
  } catch {
    return null;
  }
}

// Unlike canvasToPngBlob, lets the platform's error through (a canvas tainted by another origin).
function encodePng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve, reject) => {
    try {
      canvas.toBlob(resolve, 'image/png');
    } catch (error) {
      reject(error);
    }
  });
}

function waitForMetadata(video: HTMLVideoElement, src: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const cleanup = () => {
      video.removeEventListener('loadedmetadata', loaded);
      video.removeEventListener('loadeddata', loaded);
      video.removeEventListener('error', failed);
    };
    const loaded = () => {
      cleanup();
      resolve();
    };
    const failed = () => {
      cleanup();
      reject(new Error('Could not load the combined video poster frame.'));
    };
    video.addEventListener('loadedmetadata', loaded);
    video.addEventListener('loadeddata', loaded);
    video.addEventListener('error', failed);
    video.src = src;
    video.load();
    if (video.readyState >= HTMLMediaElement.HAVE_METADATA) loaded();
  });
}

/**
 * A PNG of the frame at the poster time of a video given as a blob or URL. Fails with a message
 * naming the step that failed, or with the platform's error when the frame may not be read.
 */
export async function capturePosterFrame(source: Blob | string): Promise<Blob> {
  const video = document.createElement('video');
  const objectUrl = typeof source === 'string' ? null : URL.createObjectURL(source);
  // A saved video comes through the host's file URL, another origin: without a CORS request
  // its frames would taint the canvas and the poster could not be read back.
  if (!objectUrl) video.crossOrigin = 'anonymous';
  video.preload = 'auto';
  video.muted = true;
  video.playsInline = true;
  try {
    await waitForMetadata(video, objectUrl ?? (source as string));
    await seekVideoTo(
      video,
      posterTimeFor(video.duration),
      'Could not capture the combined video poster frame.',
    );
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth || CANVAS_WIDTH;
    canvas.height = video.videoHeight || CANVAS_HEIGHT;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not prepare the combined video poster frame.');
    ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
    const blob = await encodePng(canvas);
    if (!blob) throw new Error('Could not create the combined video poster image.');
    return blob;
  } finally {
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  }
}
