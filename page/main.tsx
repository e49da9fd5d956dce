import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

type HostBridge = { invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown> };

// Start-up probe until the workspace screens land: asks the host for the asset folders once.
function App() {
  const host = (window as unknown as { __OMBREVO_HOST__?: HostBridge }).__OMBREVO_HOST__;
  const [answer, setAnswer] = useState(host ? 'Loading local workspace…' : 'Browser mode');
  useEffect(() => {
    if (!host) return;
    host.invoke('load_asset_paths').then(
      (paths) => setAnswer(JSON.stringify(paths)),
      (error) => setAnswer(`Host error: ${String(error)}`),
    );
  }, [host]);
  return (
    <main className="content">
      <p className="eyebrow">Ombrevo Desktop</p>
      <p id="host-answer">{answer}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
