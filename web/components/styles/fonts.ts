// Typefaces shipped with the app (the content policy allows fonts from the app
// itself only). Each file covers every script subset through unicode ranges,
// so a page downloads only the subsets its text uses.
import '@fontsource/inter/400.css'
import '@fontsource/inter/500.css'
import '@fontsource/inter/600.css'
import '@fontsource/inter/700.css'
import '@fontsource/source-serif-4/400.css'
import '@fontsource/source-serif-4/400-italic.css'
import '@fontsource/source-serif-4/600.css'
