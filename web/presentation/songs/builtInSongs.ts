// The five hymns every library starts with, so that a church can present
// songs before it has added any: traditional public-domain texts, one section
// per stanza or refrain. The user may edit them (the edits are stored apart);
// these records themselves are never written to storage.
import type { Song, SongSection } from './songTypes'

const verse = (n: number, lines: string[]): SongSection => ({ type: 'verse', label: `Verse ${n}`, text: lines.join('\n') })
const chorus = (lines: string[]): SongSection => ({ type: 'chorus', label: 'Chorus', text: lines.join('\n') })

const IT_IS_WELL_CHORUS = chorus(['It is well with my soul,', 'It is well, it is well with my soul.'])
const BLESSED_ASSURANCE_CHORUS = chorus([
  'This is my story, this is my song,',
  'Praising my Saviour all the day long;',
  'This is my story, this is my song,',
  'Praising my Saviour all the day long.',
])
const TO_GOD_BE_THE_GLORY_CHORUS = chorus([
  'Praise the Lord, praise the Lord,',
  'Let the earth hear His voice!',
  'Praise the Lord, praise the Lord,',
  'Let the people rejoice!',
  'O come to the Father, through Jesus the Son,',
  'And give Him the glory, great things He hath done.',
])

export const BUILT_IN_SONGS: readonly Song[] = [
  {
    id: 'amazing-grace',
    title: 'Amazing Grace',
    author: 'John Newton',
    year: 1779,
    sections: [
      verse(1, ['Amazing grace! How sweet the sound', 'That saved a wretch like me!', 'I once was lost, but now am found;', 'Was blind, but now I see.']),
      verse(2, ["'Twas grace that taught my heart to fear,", 'And grace my fears relieved;', 'How precious did that grace appear', 'The hour I first believed.']),
      verse(3, ['Through many dangers, toils and snares,', 'I have already come;', "'Tis grace hath brought me safe thus far,", 'And grace will lead me home.']),
      verse(4, ['The Lord has promised good to me,', 'His word my hope secures;', 'He will my shield and portion be', 'As long as life endures.']),
      verse(5, ['Yea, when this flesh and heart shall fail,', 'And mortal life shall cease,', 'I shall possess, within the veil,', 'A life of joy and peace.']),
    ],
  },
  {
    id: 'holy-holy-holy',
    title: 'Holy, Holy, Holy',
    author: 'Reginald Heber',
    year: 1826,
    sections: [
      verse(1, ['Holy, holy, holy! Lord God Almighty!', 'Early in the morning our song shall rise to Thee;', 'Holy, holy, holy, merciful and mighty!', 'God in three Persons, blessed Trinity!']),
      verse(2, ['Holy, holy, holy! All the saints adore Thee,', 'Casting down their golden crowns around the glassy sea;', 'Cherubim and seraphim falling down before Thee,', 'Which wert, and art, and evermore shalt be.']),
      verse(3, ['Holy, holy, holy! Though the darkness hide Thee,', 'Though the eye of sinful man Thy glory may not see,', 'Only Thou art holy; there is none beside Thee,', 'Perfect in power, in love and purity.']),
      verse(4, ['Holy, holy, holy! Lord God Almighty!', 'All Thy works shall praise Thy name, in earth, and sky, and sea;', 'Holy, holy, holy, merciful and mighty!', 'God in three Persons, blessed Trinity!']),
    ],
  },
  {
    id: 'it-is-well',
    title: 'It Is Well with My Soul',
    author: 'Horatio G. Spafford',
    year: 1873,
    sections: [
      verse(1, ['When peace, like a river, attendeth my way,', 'When sorrows like sea billows roll;', 'Whatever my lot, Thou hast taught me to say,', 'It is well, it is well with my soul.']),
      IT_IS_WELL_CHORUS,
      verse(2, ['Though Satan should buffet, though trials should come,', 'Let this blest assurance control,', 'That Christ hath regarded my helpless estate,', 'And hath shed His own blood for my soul.']),
      verse(3, ['My sin, oh, the bliss of this glorious thought!', 'My sin, not in part but the whole,', 'Is nailed to the cross, and I bear it no more,', 'Praise the Lord, praise the Lord, O my soul!']),
      verse(4, ['And, Lord, haste the day when the faith shall be sight,', 'The clouds be rolled back as a scroll;', 'The trump shall resound, and the Lord shall descend,', 'Even so, it is well with my soul.']),
    ],
  },
  {
    id: 'blessed-assurance',
    title: 'Blessed Assurance',
    author: 'Fanny J. Crosby',
    year: 1873,
    sections: [
      verse(1, ['Blessed assurance, Jesus is mine!', 'O what a foretaste of glory divine!', 'Heir of salvation, purchase of God,', 'Born of His Spirit, washed in His blood.']),
      BLESSED_ASSURANCE_CHORUS,
      verse(2, ['Perfect submission, perfect delight,', 'Visions of rapture now burst on my sight;', 'Angels descending bring from above', 'Echoes of mercy, whispers of love.']),
      verse(3, ['Perfect submission, all is at rest;', 'I in my Saviour am happy and blest,', 'Watching and waiting, looking above,', 'Filled with His goodness, lost in His love.']),
    ],
  },
  {
    id: 'to-god-be-the-glory',
    title: 'To God Be the Glory',
    author: 'Fanny J. Crosby',
    year: 1875,
    sections: [
      verse(1, ['To God be the glory, great things He hath done;', 'So loved He the world that He gave us His Son,', 'Who yielded His life an atonement for sin,', 'And opened the life-gate that all may go in.']),
      TO_GOD_BE_THE_GLORY_CHORUS,
      verse(2, ['O perfect redemption, the purchase of blood,', 'To every believer the promise of God;', 'The vilest offender who truly believes,', 'That moment from Jesus a pardon receives.']),
      verse(3, ['Great things He hath taught us, great things He hath done,', 'And great our rejoicing through Jesus the Son;', 'But purer, and higher, and greater will be', 'Our wonder, our transport, when Jesus we see.']),
    ],
  },
]

export function isBuiltInSongId(id: string): boolean {
  return BUILT_IN_SONGS.some((song) => song.id === id)
}
