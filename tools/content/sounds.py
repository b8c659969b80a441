#!/usr/bin/env python3
"""Writes the recipes of the game's synthetic sounds (engines, brakes, doors, phone, interface, thunder,
rain and footsteps) under Data-source/Game/sound/. Run by hand after changing one; the build renders them."""
import sys

from recipes import write_all

SOUNDS = {}

def layer(source, start=0.0, duration=None, envelope=None, filters=(), gain=1.0, tremolo=None, pan=None):
    text = 'layer\n' + source + '\n'
    if start:
        text += 'start %g\n' % start
    if duration is not None:
        text += 'duration %g\n' % duration
    if envelope:
        text += 'envelope %g %g %g %g\n' % envelope
    for cut in filters:
        text += ('lowpass %g\n' % cut) if cut > 0 else ('highpass %g\n' % -cut)
    if tremolo:
        text += 'tremolo %g %g\n' % tremolo
    if gain != 1.0:
        text += 'gain %g\n' % gain
    return text

def sound(name, comment, layers, length=None, volume=0.3, loop=False, adpcm=False):
    text = '# %s\nrate 22050\n' % comment
    if adpcm:
        text += 'format adpcm 512\n'
    if length is not None:
        text += 'length %g\n' % length
    text += 'volume %g\n' % volume
    if loop:
        text += 'loop\n'
    SOUNDS[name] = text + ''.join(layers)

def engine(name, comment, low, high, length, rumble=0.5):
    # The engine hums under everything else: it and its start and pull together stay within half the range.
    sound(name, comment, [layer('wave saw %g %g' % (low, high), filters=(400, -30), gain=1.0),
                          layer('wave square %g %g' % (low * 0.5, high * 0.5), filters=(250,), gain=0.6, tremolo=(low / 4.0, 0.3)),
                          layer('noise 3', filters=(600, -80), gain=rumble)], length=length, volume=0.12, loop=True)

def main():
    engine('sound/bus/motorStand', 'The bus engine idling.', 38, 38, 2.0)
    engine('sound/bus/motor', 'The bus engine pulling.', 62, 62, 2.0, 0.7)
    engine('sound/serviceCar/motorStand', "The service car's engine idling.", 55, 55, 1.5, 0.3)
    engine('sound/serviceCar/motor', "The service car's engine driving.", 95, 95, 1.5, 0.4)
    sound('sound/bus/startMotor', 'The starter turns, the diesel catches and settles.',
          [layer('wave square 18 30', duration=0.9, envelope=(0.05, 0.2, 0.7, 0.2), filters=(500,), tremolo=(14, 0.8)),
           layer('wave saw 30 60', start=0.8, duration=1.2, envelope=(0.05, 0.4, 0.6, 0.6), filters=(500, -30)),
           layer('noise 5', start=0.8, duration=1.0, envelope=(0.02, 0.3, 0.3, 0.5), filters=(700,), gain=0.5)], length=2.0, volume=0.15)
    sound('sound/bus/stopMotor', 'The engine runs down and stops.',
          [layer('wave saw 40 12', duration=1.4, envelope=(0.01, 0.3, 0.6, 0.9), filters=(400, -20)),
           layer('noise 6', duration=0.6, envelope=(0.01, 0.2, 0.3, 0.3), filters=(300,), gain=0.4)], volume=0.2)
    sound('sound/bus/driveLever', 'A click of the drive lever.',
          [layer('noise 7', duration=0.05, envelope=(0.001, 0.02, 0.2, 0.02), filters=(4000, -800))], volume=0.3)
    for n, (a, b) in enumerate(((400, 120), (350, 100)), 1):
        sound('sound/bus/kneelingDown%d' % n, 'Air leaves the suspension as the bus kneels.',
              [layer('noise %d' % (10 + n), duration=1.6, envelope=(0.05, 0.3, 0.6, 0.8), filters=(a * 6, -a)),
               layer('wave sine %d %d' % (a / 4, b / 4), duration=1.2, envelope=(0.1, 0.3, 0.4, 0.5), gain=0.2)])
    sound('sound/bus/kneelingUp', 'The compressor lifts the bus again.',
          [layer('noise 12', duration=1.8, envelope=(0.2, 0.3, 0.6, 0.5), filters=(1800, -200), tremolo=(20, 0.3)),
           layer('wave saw 90 140', duration=1.8, envelope=(0.2, 0.3, 0.5, 0.5), filters=(600,), gain=0.3)])
    sound('sound/bus/backward', 'The reversing warning beep.',
          [layer('wave square 1200 1200', duration=0.35, envelope=(0.005, 0.05, 0.8, 0.02), filters=(3000,))], length=0.9, volume=0.2, loop=True)
    for n in range(1, 5):
        sound('sound/bus/brake%d' % n, 'The brakes squeal a little.',
              [layer('wave sine %d %d' % (1800 + 200 * n, 1700 + 150 * n), duration=0.6 + 0.1 * n, envelope=(0.05, 0.2, 0.5, 0.3), gain=0.3, tremolo=(9 + n, 0.4)),
               layer('noise %d' % (20 + n), duration=0.5 + 0.1 * n, envelope=(0.05, 0.2, 0.4, 0.3), filters=(2500, -400), gain=0.5)], volume=0.25)
    sound('sound/bus/beforeStand', 'The last hiss as the bus comes to a standstill.',
          [layer('noise 30', duration=0.7, envelope=(0.01, 0.2, 0.5, 0.4), filters=(5000, -1200))], volume=0.2)
    for n in (1, 2):
        sound('sound/bus/pressure%d' % n, 'The air brakes release pressure.',
              [layer('noise %d' % (40 + n), duration=0.5 + 0.4 * n, envelope=(0.005, 0.1, 0.7, 0.4), filters=(7000, -1500))], volume=0.25)
    sound('sound/bus/accelerate', 'The engine revs up under load.',
          [layer('wave saw 50 95', duration=2.0, envelope=(0.1, 0.5, 0.8, 0.6), filters=(500, -30)),
           layer('noise 44', duration=2.0, envelope=(0.1, 0.5, 0.5, 0.6), filters=(800, -100), gain=0.4)], volume=0.1)
    sound('sound/bus/horn', "The bus's two-tone horn.",
          [layer('wave saw 370 370', duration=0.9, envelope=(0.02, 0.05, 0.9, 0.08), filters=(2500,)),
           layer('wave saw 466 466', duration=0.9, envelope=(0.02, 0.05, 0.9, 0.08), filters=(2500,))], volume=0.4)
    sound('sound/bus/liftControl', 'The lift control clicks and its motor hums.',
          [layer('noise 50', duration=0.04, envelope=(0.001, 0.01, 0.3, 0.02), filters=(5000, -1000)),
           layer('wave square 110 110', start=0.05, duration=0.8, envelope=(0.05, 0.1, 0.5, 0.2), filters=(800,), gain=0.4)])
    for n in range(1, 22):
        # Rattles and knocks of the body over the road.
        sound('sound/bus/driveEffect%d' % n, 'The body knocks and rattles over the road.',
              [layer('noise %d' % (100 + n), duration=0.15 + 0.02 * (n % 7), envelope=(0.002, 0.05, 0.3, 0.08), filters=(900 + 150 * (n % 9), -60 - 10 * n)),
               layer('wave sine %d %d' % (60 + 5 * n, 40 + 3 * n), duration=0.12, envelope=(0.002, 0.05, 0.2, 0.05), gain=0.5)], volume=0.15)
    # Impacts play it at most at its own level, which a hard crash reaches: the headroom's whole half, as loud as
    # the voices.
    sound('sound/contact/crash1', 'Metal hits metal and glass rattles.',
          [layer('noise 200', duration=0.8, envelope=(0.001, 0.1, 0.4, 0.6), filters=(6000, -100)),
           layer('wave square 90 40', duration=0.4, envelope=(0.001, 0.1, 0.3, 0.2), filters=(900,), gain=0.7),
           layer('noise 201', start=0.1, duration=0.9, envelope=(0.01, 0.2, 0.3, 0.6), filters=(9000, -3000), gain=0.4, tremolo=(30, 0.6))], volume=0.5)
    # The strikes fall half a kilometre off or more, where thunder is a low roll that swells in, not a crack. The
    # lightning plays it at eight times its level over a reach of 125 m, so a peak of 0.04 is heard at about 0.08
    # from the streets and the depot (under the motor's 0.12 and the voices' 0.5), louder only near a strike.
    for n in range(1, 6):
        sound('sound/Thunder%d' % n, 'Distant thunder, streamed: a dull onset and a long low roll.',
              [layer('noise %d' % (300 + n), duration=0.9, envelope=(0.12, 0.3, 0.5, 0.45), filters=(700 - 60 * n, 700 - 60 * n, -40), gain=0.5),
               layer('noise %d' % (310 + n), start=0.3, duration=4.0 + 0.5 * n, envelope=(0.6, 1.0, 0.6, 2.5), filters=(240 + 20 * n, 240 + 20 * n, 240 + 20 * n, -25), tremolo=(2.5 + 0.3 * n, 0.5))],
              volume=0.04, adpcm=True)
    sound('sound/mobilephone/ringtone', 'The phone rings: two short trills and a pause.',
          [layer('wave square 1320 1320', duration=0.4, envelope=(0.005, 0.02, 0.8, 0.02), filters=(4000,), tremolo=(20, 0.9)),
           layer('wave square 1320 1320', start=0.5, duration=0.4, envelope=(0.005, 0.02, 0.8, 0.02), filters=(4000,), tremolo=(20, 0.9))],
          length=1.8, volume=0.35)
    sound('sound/mobilephone/rufton', 'The calling tone heard while a phone rings elsewhere.',
          [layer('wave sine 425 425', duration=1.0, envelope=(0.01, 0.01, 1.0, 0.01)),
           layer('wave sine 425 425', start=5.0, duration=1.0, envelope=(0.01, 0.01, 1.0, 0.01)),
           layer('wave sine 425 425', start=10.0, duration=1.0, envelope=(0.01, 0.01, 1.0, 0.01)),
           layer('wave sine 425 425', start=15.0, duration=1.0, envelope=(0.01, 0.01, 1.0, 0.01))], length=19.0, volume=0.3)
    keys = [(697, 1209), (770, 1336), (852, 1477), (941, 1336), (697, 1477), (852, 1209), (770, 1209)]
    sound('sound/mobilephone/wahltasten', 'A number dialled on the phone.',
          [layer('wave sine %d %d' % (a, a), start=0.2 * k, duration=0.12, envelope=(0.005, 0.01, 1.0, 0.01), gain=0.5) for k, (a, b) in enumerate(keys)]
          + [layer('wave sine %d %d' % (b, b), start=0.2 * k, duration=0.12, envelope=(0.005, 0.01, 1.0, 0.01), gain=0.5) for k, (a, b) in enumerate(keys)],
          volume=0.3)
    sound('sound/interface/hover', 'The pointer comes to rest on a menu button.',
          [layer('wave sine 1800 2200', duration=0.05, envelope=(0.002, 0.02, 0.4, 0.02))], volume=0.25)
    sound('sound/interface/click', 'A menu button is pressed.',
          [layer('noise 400', duration=0.03, envelope=(0.001, 0.01, 0.3, 0.01), filters=(6000, -1500)),
           layer('wave sine 900 600', duration=0.06, envelope=(0.001, 0.02, 0.3, 0.02), gain=0.6)], volume=0.3)
    sound('sound/effects/spindOpen', 'A metal locker door is unlocked and swings open.',
          [layer('noise 410', duration=0.05, envelope=(0.001, 0.02, 0.3, 0.02), filters=(5000, -1000)),
           layer('wave saw 300 180', start=0.15, duration=0.6, envelope=(0.05, 0.2, 0.4, 0.3), filters=(1500,), gain=0.4, tremolo=(25, 0.5))])
    sound('sound/effects/spindClose', 'The locker door slams shut.',
          [layer('noise 411', duration=0.3, envelope=(0.001, 0.05, 0.3, 0.2), filters=(2500, -100)),
           layer('wave square 140 90', duration=0.25, envelope=(0.001, 0.05, 0.3, 0.15), filters=(800,), gain=0.6)])
    sound('sound/effects/hinterhof_handy', 'A phone rings faintly across a backyard.',
          [layer('wave square 1500 1500', start=0.5 + 2.0 * k, duration=0.8, envelope=(0.01, 0.02, 0.8, 0.05), filters=(2000, -500), gain=0.3, tremolo=(18, 0.9)) for k in range(4)]
          + [layer('noise 420', duration=9.0, envelope=(1.0, 0.5, 0.2, 1.0), filters=(400,), gain=0.2)], length=9.0, volume=0.3)
    sound('sound/doors/open', 'A door opens with a hiss of air.',
          [layer('noise 430', duration=0.9, envelope=(0.01, 0.2, 0.6, 0.4), filters=(6000, -900))], volume=0.35)
    sound('sound/doors/close', 'A door closes and bumps shut.',
          [layer('noise 431', duration=0.6, envelope=(0.01, 0.1, 0.5, 0.3), filters=(6000, -900)),
           layer('wave sine 90 60', start=0.55, duration=0.15, envelope=(0.001, 0.05, 0.3, 0.05))], volume=0.35)
    sound('sound/ambience/rain', 'Steady rain on the street, heard outdoors.',
          [layer('noise 500', filters=(7000, -400)), layer('noise 501', filters=(900,), gain=0.5, tremolo=(0.3, 0.2))], length=3.0, volume=0.15, loop=True)
    sound('sound/ambience/rainBus', 'Rain drumming on the roof, heard inside the bus.',
          [layer('noise 502', filters=(1800, -100), tremolo=(7, 0.15)), layer('noise 503', filters=(400,), gain=0.6)], length=3.0, volume=0.15, loop=True)
    # Footsteps by surface, gait and weather: a step every 0.55 s walking, 0.33 s running.
    surfaces = {'asphalt': (2500, 150), 'gravel': (5000, 600), 'grass': (1500, 300), 'metal': (4000, 250)}
    for surface, (bright, low) in surfaces.items():
        for gait, pace in (('Walk', 0.55), ('Run', 0.33)):
            for wet in ('', 'Wet'):
                steps = [layer('noise %d' % (600 + k), start=pace * k, duration=0.12, envelope=(0.002, 0.04, 0.3, 0.06),
                               filters=((bright * (1.6 if wet else 1.0)), -low), gain=(0.8 if k % 2 else 1.0)) for k in range(2)]
                if surface == 'metal':
                    steps += [layer('wave sine 420 380', start=pace * k, duration=0.1, envelope=(0.002, 0.03, 0.3, 0.05), gain=0.3) for k in range(2)]
                sound('sound/footsteps/%s%s%s' % (surface, wet, gait), 'Footsteps on %s%s.' % (surface, ', wet' if wet else ''),
                      steps, length=2 * pace, volume=0.2, loop=True)

    write_all(SOUNDS, '.sound')
    print('%d sounds' % len(SOUNDS))
    return 0

if __name__ == '__main__':
    sys.exit(main())
