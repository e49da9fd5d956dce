import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { WorkspaceController } from './app/workspace-controller';
import './style/app.css';
import { watchStickyBars } from './ui/sticky-bars';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <WorkspaceController />
  </StrictMode>,
);

watchStickyBars();
