// A picture the user chose as a background, read as a data: address, with the
// limits and sentences that the notation editor and the presenter settings
// both give.

/** The largest picture a background import takes (shown to users as 2.5 MB). */
export const IMAGE_IMPORT_LIMIT_BYTES = 2_500_000

export type ImageImport = { dataUrl: string } | { refusal: string }

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('not text')))
    reader.onerror = () => reject(reader.error ?? new Error('read failed'))
    reader.readAsDataURL(file)
  })
}

/** The picture's data: address, or the sentence that says why it was not taken. */
export async function readImageFile(file: File): Promise<ImageImport> {
  if (!file.type.startsWith('image/')) return { refusal: 'Choose an image file.' }
  if (file.size > IMAGE_IMPORT_LIMIT_BYTES) return { refusal: 'Use an image smaller than 2.5 MB.' }
  try {
    return { dataUrl: await readAsDataUrl(file) }
  } catch {
    return { refusal: 'Could not import image' }
  }
}
