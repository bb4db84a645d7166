import './components/styles/fonts'
import './components/styles/tokens.css'
import './components/styles/base.css'
import './components/styles/panes.css'
import { startClient } from './core/bootstrap'

void startClient()
