// The notation decks: model, store, canvas and the pure helpers the editor,
// the presenter and the community composer share.
export * from './deckModel'
export * from './backgroundPresets'
export * from './snapping'
export * from './slideStyle'
export * from './backgroundCheck'
export { NOTATIONS_STORAGE_KEY, useNotationsStore } from './notationsStore'
export type { ElementPatch, SlidePatch, StorageFault, UpdateElementOptions } from './notationsStore'
export { default as ONotationSlideCanvas } from './ONotationSlideCanvas.vue'
