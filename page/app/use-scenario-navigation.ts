import { useRef, useState, type RefObject } from 'react';
import type { DesktopAppSettings } from '../domain/records';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import { findScenario, scenarioCatalog } from '../scenarios/scenario-catalog';
import { sendUsageEvent } from '../telemetry/usage-telemetry';

/** Scrolls an element's top smoothly to the top of the view after `frames` animation frames. */
function scrollToTopAfterFrames(element: () => HTMLElement | null, frames: number) {
  const step = (left: number) => {
    if (left > 0) {
      requestAnimationFrame(() => step(left - 1));
      return;
    }
    // A document without layout (a DOM stand-in) has no scrolling to do.
    element()?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
  };
  step(frames);
}

/** The selected scenario, and whether its level detail is open (a state its caller keeps). */
export function useScenarioSelection(detailOpen: boolean, setDetailOpen: (open: boolean) => void) {
  const [selectedScenarioId, setSelectedScenarioId] = useState<number | null>(
    scenarioCatalog[0].id,
  );
  const selectedScenario = findScenario(selectedScenarioId ?? scenarioCatalog[0].id);
  return { selectedScenarioId, setSelectedScenarioId, detailOpen, setDetailOpen, selectedScenario };
}

type NavigationOptions = {
  selection: ReturnType<typeof useScenarioSelection>;
  resetRecordingWorkflow: () => void;
  deviceUuid: string | null;
  settings: DesktopAppSettings;
  onSelectPatient: WorkspaceOperations['onSelectPatient'];
  /** The client manager card, where "Main Menu" scrolls to. */
  managerRef: RefObject<HTMLElement | null>;
};

/** Moving between client management, the library and the level detail, with the scrolling. */
export function useScenarioNavigation(options: NavigationOptions) {
  const { selection, resetRecordingWorkflow, deviceUuid, settings, onSelectPatient, managerRef } =
    options;
  const libraryRef = useRef<HTMLElement>(null);
  const detailRef = useRef<HTMLElement>(null);

  const openScenario = (scenarioId: number) => {
    if (scenarioId !== selection.selectedScenarioId) resetRecordingWorkflow();
    selection.setSelectedScenarioId(scenarioId);
    selection.setDetailOpen(true);
    sendUsageEvent({
      deviceUuid,
      enabled: settings.shareAnonymousUsageData,
      eventType: 'video_opened',
      videoNumber: scenarioId,
    });
    scrollToTopAfterFrames(() => detailRef.current, 1);
  };

  const backToVideoSelection = () => {
    selection.setDetailOpen(false);
    // The library is laid out again before it can be scrolled to.
    scrollToTopAfterFrames(() => libraryRef.current, 2);
  };

  const backToMainMenu = () => {
    selection.setSelectedScenarioId(null);
    selection.setDetailOpen(false);
    resetRecordingWorkflow();
    onSelectPatient(null);
    scrollToTopAfterFrames(() => managerRef.current, 2);
  };

  return { openScenario, backToVideoSelection, backToMainMenu, managerRef, libraryRef, detailRef };
}
