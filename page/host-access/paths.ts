import { currentBridge } from './host-bridge';

const WEB_URL = /^(?:https?|blob|data):/;
const DRIVE_PATH = /^[A-Za-z]:[\\/]/;

/**
 * Joins folder and file pieces, skipping empty ones. The separator is a backslash when the
 * first piece holds one, else a forward slash; separators inside a piece are kept.
 */
export function joinPath(...pieces: ReadonlyArray<string | null | undefined>): string {
  const kept = pieces.filter((piece): piece is string => typeof piece === 'string' && piece !== '');
  if (kept.length === 0) return '';
  const backslash = kept[0].includes('\\');
  const [trailing, edges] = backslash ? [/[\\/]+$/, /^[\\/]+|[\\/]+$/g] : [/\/+$/, /^\/+|\/+$/g];
  return kept
    .map((piece, index) => (index === 0 ? piece.replace(trailing, '') : piece.replace(edges, '')))
    .join(backslash ? '\\' : '/');
}

/** Leaves http, https, blob and data URLs alone; collapses every other run of slashes to one "/". */
export function normalizeSlashes(value: string): string {
  if (WEB_URL.test(value)) return value;
  return value.replace(/[\\/]+/g, '/');
}

/** A URL the view can load for a local path, through the host's conversion when it offers one. */
export function toFileUrl(path: string): string {
  const bridge = currentBridge();
  if (typeof bridge?.convertFileSrc === 'function') return bridge.convertFileSrc(path);
  if (DRIVE_PATH.test(path)) return `file:///${encodeURI(path.replace(/\\/g, '/'))}`;
  return normalizeSlashes(path);
}

/** A loadable URL for a stored path or URL; null for an empty or missing value. */
export function toMediaUrl(value: string | null | undefined): string | null {
  if (!value) return null;
  if (WEB_URL.test(value)) return value;
  return toFileUrl(value);
}
