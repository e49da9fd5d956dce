const RAYS = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'] as const;
const PARTICLES = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'] as const;

/**
 * The full-window greeting after a saved practice video. It takes no clicks and is announced
 * politely; its whole look over time comes from the style sheet's animations.
 */
export function SaveCelebration({ shown }: { shown: boolean }) {
  if (!shown) return null;
  return (
    <div className="save-celebration" aria-live="polite">
      <div className="celebration-backdrop" aria-hidden="true" />
      <div className="celebration-core-glow" aria-hidden="true" />
      {RAYS.map((ray) => (
        <span key={ray} className={`celebration-ray celebration-ray-${ray}`} aria-hidden="true" />
      ))}
      {PARTICLES.map((particle) => (
        <span
          key={particle}
          className={`celebration-particle celebration-particle-${particle}`}
          aria-hidden="true"
        />
      ))}
      <div className="celebration-copy">
        <h2>You did it.</h2>
        <p>Your brave moment is saved.</p>
      </div>
    </div>
  );
}
