import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CompositeThumbnail } from './scenario-card';

type Capture = { source: unknown; resolve: (png: Blob) => void; reject: (e: Error) => void };
const captures = vi.hoisted(() => ({ pending: [] as Capture[] }));
vi.mock('../composer/poster-capture', () => ({
  capturePosterFrame: (source: unknown) =>
    new Promise<Blob>((resolve, reject) => captures.pending.push({ source, resolve, reject })),
}));

let made: string[];
let revoked: string[];

beforeEach(() => {
  captures.pending = [];
  made = [];
  revoked = [];
  let count = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    made.push(`blob:poster-${++count}`);
    return made[made.length - 1];
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const png = () => new Blob(['png'], { type: 'image/png' });
const placeholder = () => screen.queryByText('Combined video preview');

describe('CompositeThumbnail', () => {
  it('shows a saved poster without capturing one', () => {
    render(<CompositeThumbnail videoSrc="v1" posterSrc="p1" title="Hello" />);
    expect(screen.getByRole('img', { name: 'Hello combined video preview' })).toHaveAttribute(
      'src',
      'p1',
    );
    expect(captures.pending).toEqual([]);
  });

  it('captures a poster, and revokes it when the video changes or the card goes away', async () => {
    const { rerender, unmount } = render(
      <CompositeThumbnail videoSrc="v1" posterSrc={null} title="Hello" />,
    );
    expect(placeholder()).toHaveClass('scenario-placeholder');
    await act(async () => captures.pending[0].resolve(png()));
    expect(screen.getByRole('img')).toHaveAttribute('src', 'blob:poster-1');
    expect(screen.getByRole('img')).toHaveClass('scenario-thumb-image');

    rerender(<CompositeThumbnail videoSrc="v2" posterSrc={null} title="Hello" />);
    expect(revoked).toEqual(['blob:poster-1']);
    expect(placeholder()).not.toBeNull();
    expect(captures.pending[1].source).toBe('v2');
    await act(async () => captures.pending[1].resolve(png()));
    unmount();
    expect(revoked).toEqual(['blob:poster-1', 'blob:poster-2']);
  });

  it('ignores a late result and keeps the placeholder when capture fails', async () => {
    const { rerender } = render(
      <CompositeThumbnail videoSrc="v1" posterSrc={null} title="Hello" />,
    );
    rerender(<CompositeThumbnail videoSrc="v2" posterSrc={null} title="Hello" />);
    await act(async () => captures.pending[0].resolve(png()));
    expect(made).toEqual([]);
    await act(async () => captures.pending[1].reject(new Error('no frame')));
    expect(placeholder()).not.toBeNull();
    expect(screen.queryByRole('img')).toBeNull();
  });
});
