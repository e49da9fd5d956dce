// The workspace records as the state file holds them, and what the client form hands over.
export type {
  AssetPaths,
  DesktopAppSettings,
  DesktopAppState,
  DesktopPatient,
  DesktopPatientProgress,
} from '../host-access/app-state';

/** What the client form hands over: both texts exactly as typed. */
export type PatientForm = {
  name: string;
  notes: string;
};
