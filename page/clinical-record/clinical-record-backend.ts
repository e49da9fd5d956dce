import { createContext } from 'react';
import type { ClinicalRecordBackend } from '../domain/trial-store';

/**
 * The store and file calls the page was composed with; without them there is no record. A
 * module of its own, so that composing the page does not load the record's views.
 */
export const ClinicalRecordBackendContext = createContext<ClinicalRecordBackend | null>(null);
