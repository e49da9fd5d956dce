import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ScenarioPlayer } from './scenario-player';

afterEach(cleanup);

// Without the engine's full-screen support (as here) the same view covers the window.
describe('ScenarioPlayer', () => {
  const open = async () => {
    const user = userEvent.setup();
    render(<ScenarioPlayer src="/assets/scenarios/level1.mp4" />);
    await user.click(screen.getByRole('button', { name: 'Full screen' }));
    const view = screen.getByRole('dialog', { name: 'Scenario video, full screen' });
    return { user, view };
  };

  it('opens with the focus on the large play control, and the video without controls', async () => {
    const { view } = await open();
    expect(screen.getByRole('button', { name: 'Play' })).toHaveFocus();
    const video = view.querySelector('video');
    expect(video?.getAttribute('src')).toBe('/assets/scenarios/level1.mp4');
    expect(video?.controls).toBe(false);
    // The small player keeps its own controls.
    expect(document.querySelector('.scenario-player-video')).toHaveProperty('controls', true);
  });

  it.each<[string, (user: ReturnType<typeof userEvent.setup>, view: HTMLElement) => Promise<void>]>(
    [
      ['Escape', (user) => user.keyboard('{Escape}')],
      ['a click on the picture', (user, view) => user.click(view)],
    ],
  )('closes with %s and gives the focus back to "Full screen"', async (_name, leave) => {
    const { user, view } = await open();
    await leave(user, view);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Full screen' })).toHaveFocus();
  });

  it('plays from the play control and stays open', async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    const { user } = await open();
    await user.keyboard('{Enter}');
    expect(play).toHaveBeenCalledOnce();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    play.mockRestore();
  });
});
