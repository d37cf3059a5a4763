-- Button methods of the voice-client library: presses sent to the voice client's remote-control port.
local vc = voiceclient

function vc.pressButtonYellow()
  return vc.sendRemoteControlCommand('Y')
end

function vc.pressButtonPlus()
  return vc.sendRemoteControlCommand('P')
end

function vc.pressButtonMinus()
  return vc.sendRemoteControlCommand('M')
end

function vc.pressButtonOperator()
  return vc.sendRemoteControlCommand('O')
end
