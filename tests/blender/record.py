# Run inside Blender before a render from the command line
# (`blender -b FILE --python record.py -s S -e E -a`): after each frame
# rendered, the tree's vertices then go to $TARVELIN_RECORD/rendered-frame-NN.npy.
import os

import bpy
import numpy

OUT = os.environ["TARVELIN_RECORD"]


def _rendered(scene, *args):
    for obj in scene.objects:
        if obj.type == "MESH" and obj.tarvelin.is_tree:
            co = numpy.empty(len(obj.data.vertices) * 3, dtype=numpy.float32)
            obj.data.vertices.foreach_get("co", co)
            numpy.save(os.path.join(OUT, "rendered-frame-%02d.npy" % scene.frame_current),
                       co.reshape(-1, 3))


bpy.app.handlers.render_post.append(_rendered)
