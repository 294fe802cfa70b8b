// The Direct3D 11 stand-in's resources and views: GL storage of buffers and textures, level reads and writes,
// and the framebuffers that clears draw into.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "Platform/Win32/d3d11/D3D11Objects.h"
#include "Platform/Win32/gl/GlStateShadow.h"

namespace Win32::D3D11 {

namespace {

// Counts the level reads that go to GL in ReadLevel; staging reads are not counted. The count is
// only a tally read by D3D11Test_ReadBackCount, so relaxed ordering is enough.
std::atomic<unsigned long> s_readBacks{0};

// Empties GL's error queue, so that a later glGetError reports only the calls made after this one.
// DriverDecodes relies on this for its probe upload, and CreateStorage for its allocations.
void ClearErrors(const Gl::Functions& gl) {
    while (gl.glGetError() != GL_NO_ERROR) {
    }
}

// The GL target an upload or read of one slice names: a cube map's face, else the texture's own target.
GLenum SliceTarget(const Storage& s, int slice) {
    // Cube faces follow GL's enum order from POSITIVE_X, so slices 0 to 5 name +X, -X, +Y, -Y, +Z
    // and -Z.
    return s.Target == GL_TEXTURE_CUBE_MAP ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice) : s.Target;
}

// Allocates (or fills) one level of the bound texture; data null leaves it undefined. A 2D array is allocated
// with all its slices at once and filled one slice at a time; a cube map face by face.
void PutLevel(const Gl::Functions& gl, const Storage& s, int level, int slice, const void* data, bool allocate) {
    const FormatInfo& info = *s.Info;
    const bool array = s.Target == GL_TEXTURE_2D_ARRAY;
    const bool layered = array || s.Target == GL_TEXTURE_3D;
    const GLenum target = SliceTarget(s, slice);
    const int w = s.LevelWidth(level), h = s.LevelHeight(level);
    // For an array, allocation covers every slice and a write covers one. With Slices 6,
    // allocating gives d 6 and z 0, while writing slice 2 gives d 1 and z 2. A 3D level is always
    // sent whole, at its own depth.
    const int d = array ? (allocate ? s.Slices : 1) : s.LevelDepth(level);
    const int z = array && !allocate ? slice : 0;
    // Rows come tightly packed at RowPitch, as CreateStorage repacks them, so GL must not pad rows
    // to 4 bytes.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (info.Compressed) {
        // LevelBytes already includes a 3D level's depth, so only an array allocation multiplies
        // it, by Slices. A single-slice write sends one LevelBytes.
        const auto size = static_cast<GLsizei>(s.LevelBytes(level) * static_cast<std::size_t>(array ? d : 1));
        if (layered) {
            if (allocate)
                gl.glCompressedTexImage3D(target, level, info.Internal, w, h, d, 0, size, data);
            else
                gl.glCompressedTexSubImage3D(target, level, 0, 0, z, w, h, d, info.Internal, size, data);
        } else if (allocate) {
            gl.glCompressedTexImage2D(target, level, info.Internal, w, h, 0, size, data);
        } else {
            gl.glCompressedTexSubImage2D(target, level, 0, 0, w, h, info.Internal, size, data);
        }
        return;
    }
    if (layered) {
        if (allocate)
            gl.glTexImage3D(target, level, static_cast<GLint>(info.Internal), w, h, d, 0, info.PixelFormat,
                            info.PixelType, data);
        else
            gl.glTexSubImage3D(target, level, 0, 0, z, w, h, d, info.PixelFormat, info.PixelType, data);
    } else if (allocate) {
        gl.glTexImage2D(target, level, static_cast<GLint>(info.Internal), w, h, 0, info.PixelFormat, info.PixelType,
                        data);
    } else {
        gl.glTexSubImage2D(target, level, 0, 0, w, h, info.PixelFormat, info.PixelType, data);
    }
}

// Attaches a level (and slice) of the storage to a new framebuffer.
GLuint MakeFramebuffer(const Storage& s, GLenum attachment, int level, int slice) {
    const Gl::Functions& gl = GL();
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    Gl::Shadow().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    AttachLevel(gl, GL_FRAMEBUFFER, attachment, &s, level, slice);
    if (attachment != GL_COLOR_ATTACHMENT0) {
        gl.glDrawBuffer(GL_NONE);
        gl.glReadBuffer(GL_NONE);
    }
    return framebuffer;
}

}  // namespace

bool BlitLevelRegion(const Storage& dest, int destLevel, int destSlice, int x, int y, int z, const Storage& source,
                     int sourceLevel, int sourceSlice, const D3D11_BOX& box) {
    const FormatInfo& d = *dest.Info;
    const FormatInfo& s = *source.Info;
    // Refuses without touching GL when the copy cannot be a plain nearest blit. That is when
    // either side is staging or unallocated, compressed or depth, the two GL formats differ, or
    // the box is empty on any axis.
    if (dest.Staging || source.Staging || dest.Name == 0 || source.Name == 0 || d.Compressed || s.Compressed ||
        d.Depth || s.Depth || d.Internal != s.Internal || d.PixelFormat != s.PixelFormat || d.PixelType != s.PixelType ||
        box.left >= box.right || box.top >= box.bottom || box.front >= box.back)
        return false;
    const Gl::Functions& gl = GL();
    Gl::StateShadow& shadow = Gl::Shadow();
    GLuint framebuffers[2] = {0, 0};
    gl.glGenFramebuffers(2, framebuffers);
    shadow.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    shadow.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    // A 3D texture is copied layer by layer; an array or a cube map has its slice as the layer.
    const auto attach = [&](int k) {
        // Only a 3D side steps through layers: source layer box.front + k goes to dest layer z +
        // k. Other targets keep the given slice for every k.
        const bool sourceDeep = source.Target == GL_TEXTURE_3D, destDeep = dest.Target == GL_TEXTURE_3D;
        AttachLevel(gl, GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &source, sourceLevel,
                    sourceDeep ? static_cast<int>(box.front) + k : sourceSlice);
        AttachLevel(gl, GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &dest, destLevel, destDeep ? z + k : destSlice);
    };
    // The first layers are attached before the completeness check. The loop reattaches only from k
    // 1 onward.
    attach(0);
    const bool attachable = gl.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                            gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (attachable) {
        // The scissor test would cut the blit; the pipeline's own setting is put back after it. Rows are stored
        // top-down in both, so the box goes over as it is.
        GLint scissor = 0;
        // The scissor state is queried from GL directly rather than taken from the state record.
        gl.glGetIntegerv(GL_SCISSOR_TEST, &scissor);
        if (scissor != 0) gl.glDisable(GL_SCISSOR_TEST);
        const int width = static_cast<int>(box.right - box.left), height = static_cast<int>(box.bottom - box.top);
        const int left = static_cast<int>(box.left), top = static_cast<int>(box.top);
        // One blit per depth layer. For example, front 2 and back 5 copy source layers 2, 3 and 4
        // to dest layers z, z + 1 and z + 2.
        for (int k = 0; k < static_cast<int>(box.back - box.front); ++k) {
            if (k > 0) attach(k);
            gl.glBlitFramebuffer(left, top, left + width, top + height, x, y, x + width, y + height,
                                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        if (scissor != 0) gl.glEnable(GL_SCISSOR_TEST);
    }
    // Both framebuffers are deleted through the state record whether or not the blit ran. The
    // result tells whether it did.
    shadow.DeleteFramebuffer(framebuffers[0]);
    shadow.DeleteFramebuffer(framebuffers[1]);
    return attachable;
}

bool DriverDecodes(const FormatInfo& info) {
    // Uncompressed formats need no probe. A compressed one is probed by uploading a single zeroed
    // 4x4 block: if GL raises no error, the driver takes the format. The answer is cached per
    // internal format.
    if (!info.Compressed) return true;
    // One answer per GL format for the life of the process's context.
    static std::map<GLenum, bool> answers;
    auto found = answers.find(info.Internal);
    if (found != answers.end()) return found->second;
    const Gl::Functions& gl = GL();
    ClearErrors(gl);
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    Gl::Shadow().BindTextureForEdit(GL_TEXTURE_2D, name);
    const std::uint8_t block[16] = {};
    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, info.Internal, 4, 4, 0, info.BytesPerBlock, block);
    const bool decodes = gl.glGetError() == GL_NO_ERROR;
    Gl::Shadow().DeleteTexture(name);
    answers[info.Internal] = decodes;
    return decodes;
}

// Row pitch times row count times depth. For example, a pitch of 256, 64 rows and depth 1 give
// 16384 bytes.
std::size_t Storage::LevelBytes(int level) const {
    return static_cast<std::size_t>(RowPitch(*Info, LevelWidth(level))) * RowCount(*Info, LevelHeight(level)) *
           LevelDepth(level);
}

void Storage::ReadLevel(int level, std::uint8_t* out, int slice) const {
    if (Staging) {
        // Subresources are numbered level + slice * Levels. With 3 levels, slice 1 level 2 is
        // entry 5. The out buffer must hold LevelBytes(level).
        std::memcpy(out, Memory[static_cast<std::size_t>(level + slice * Levels)].data(), LevelBytes(level));
        return;
    }
    s_readBacks.fetch_add(1, std::memory_order_relaxed);
    const Gl::Functions& gl = GL();
    Gl::Shadow().BindTextureForEdit(Target, Name);
    // Asks GL for tight rows, matching the LevelBytes size of the out buffer.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (Target == GL_TEXTURE_2D_ARRAY) {
        // GL hands out a level of an array with all its slices.
        const std::size_t bytes = LevelBytes(level);
        std::vector<std::uint8_t> all(bytes * static_cast<std::size_t>(Slices));
        if (Info->Compressed)
            gl.glGetCompressedTexImage(Target, level, all.data());
        else
            gl.glGetTexImage(Target, level, Info->PixelFormat, Info->PixelType, all.data());
        // The slice wanted starts slice * LevelBytes into the whole level.
        std::memcpy(out, all.data() + bytes * static_cast<std::size_t>(slice), bytes);
        return;
    }
    if (Info->Compressed)
        gl.glGetCompressedTexImage(SliceTarget(*this, slice), level, out);
    else
        gl.glGetTexImage(SliceTarget(*this, slice), level, Info->PixelFormat, Info->PixelType, out);
}

void Storage::WriteLevel(int level, const std::uint8_t* data, int slice) {
    if (Staging) {
        // The data must be LevelBytes(level) of tight rows, with the same indexing as ReadLevel.
        std::memcpy(Memory[static_cast<std::size_t>(level + slice * Levels)].data(), data, LevelBytes(level));
        return;
    }
    const Gl::Functions& gl = GL();
    Gl::Shadow().BindTextureForEdit(Target, Name);
    PutLevel(gl, *this, level, slice, data, false);
}

bool CreateStorage(Storage* s, const D3D11_SUBRESOURCE_DATA* data) {
    const auto subresources = static_cast<std::size_t>(s->Subresources());
    // Every storage gets one Mapped flag per subresource. Memory also has one entry per
    // subresource, but only staging storage fills its entries, with zeroed host copies.
    s->Mapped.assign(subresources, 0);
    s->Memory.resize(subresources);
    if (s->Staging) {
        for (int sub = 0; sub < s->Subresources(); ++sub)
            s->Memory[static_cast<std::size_t>(sub)].assign(s->LevelBytes(sub % s->Levels), 0);
    } else {
        const Gl::Functions& gl = GL();
        ClearErrors(gl);
        gl.glGenTextures(1, &s->Name);
        Gl::Shadow().BindTextureForEdit(s->Target, s->Name);
        gl.glTexParameteri(s->Target, GL_TEXTURE_BASE_LEVEL, 0);
        // Capping the level range at Levels - 1 keeps the texture complete with only the levels
        // allocated. Nearest filtering is used throughout.
        gl.glTexParameteri(s->Target, GL_TEXTURE_MAX_LEVEL, s->Levels - 1);
        gl.glTexParameteri(s->Target, GL_TEXTURE_MIN_FILTER, s->Levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        gl.glTexParameteri(s->Target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (!s->Info->Depth) {
            gl.glTexParameteri(s->Target, GL_TEXTURE_SWIZZLE_R, s->Info->Swizzle[0]);
            gl.glTexParameteri(s->Target, GL_TEXTURE_SWIZZLE_G, s->Info->Swizzle[1]);
            gl.glTexParameteri(s->Target, GL_TEXTURE_SWIZZLE_B, s->Info->Swizzle[2]);
            gl.glTexParameteri(s->Target, GL_TEXTURE_SWIZZLE_A, s->Info->Swizzle[3]);
        }
        // Arrays and 3D textures are allocated in one call per level. Cube maps are allocated one
        // call per face.
        const int faces = s->Target == GL_TEXTURE_CUBE_MAP ? s->Slices : 1;
        for (int level = 0; level < s->Levels; ++level)
            for (int face = 0; face < faces; ++face) PutLevel(gl, *s, level, face, nullptr, true);
        // A single check after all allocations; ClearErrors made sure any error belongs to them.
        // On failure the texture is deleted and Name is left at 0.
        if (gl.glGetError() != GL_NO_ERROR) {
            Gl::Shadow().DeleteTexture(s->Name);
            s->Name = 0;
            return false;
        }
    }
    // With no initial data, staging bytes stay zero and GL levels stay undefined.
    if (data == nullptr) return true;
    // Initial data: one record per subresource, rows SysMemPitch apart, depth slices SysMemSlicePitch apart.
    for (int sub = 0; sub < s->Subresources(); ++sub) {
        // data must have one record per subresource. A record with a null pSysMem leaves its
        // subresource as it is.
        const D3D11_SUBRESOURCE_DATA& d = data[sub];
        if (d.pSysMem == nullptr) continue;
        // With 4 levels, record 6 is level 2 of slice 1.
        const int level = sub % s->Levels;
        const int pitch = RowPitch(*s->Info, s->LevelWidth(level)), rows = RowCount(*s->Info, s->LevelHeight(level));
        std::vector<std::uint8_t> tight(s->LevelBytes(level));
        // Repacks from the caller's pitches to tight rows. For example, a 16-byte row pitch with
        // SysMemPitch 64 copies 16 bytes from every 64.
        for (int z = 0; z < s->LevelDepth(level); ++z)
            for (int y = 0; y < rows; ++y)
                std::memcpy(tight.data() + (static_cast<std::size_t>(z) * rows + y) * pitch,
                            static_cast<const std::uint8_t*>(d.pSysMem) + static_cast<std::size_t>(z) * d.SysMemSlicePitch +
                                static_cast<std::size_t>(y) * d.SysMemPitch,
                            static_cast<std::size_t>(pitch));
        s->WriteLevel(level, tight.data(), sub / s->Levels);
    }
    return true;
}

void DeleteStorage(Storage* s) {
    // The texture can only be deleted while a context is current. Name is cleared either way, so a
    // second call does nothing.
    if (s->Name != 0 && Gl::Current() != nullptr) Gl::Shadow().DeleteTexture(s->Name);
    s->Name = 0;
}

// Only 2D and 3D textures carry a Storage. The static_cast relies on GetType reporting the
// object's real dimension.
Storage* StorageOf(ID3D11Resource* resource) {
    if (resource == nullptr) return nullptr;
    D3D11_RESOURCE_DIMENSION dimension = 0;
    resource->GetType(&dimension);
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) return &static_cast<Texture2D*>(resource)->Store;
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D) return &static_cast<Texture3D*>(resource)->Store;
    return nullptr;
}

Buffer::Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc)
    : Child(device), Desc(desc), Bytes(desc.ByteWidth, 0) {
    MarkLive(Serial, true);
    if (desc.Usage != D3D11_USAGE_STAGING) GL().glGenBuffers(1, &Name);
    Upload();
}

Buffer::~Buffer() {
    // Removes the serial from the live set, so IsLive stops reporting it.
    MarkLive(Serial, false);
    if (Name != 0 && Gl::Current() != nullptr) {
        // GL unbinds a deleted buffer: the state record must not keep it as bound.
        Gl::Shadow().BindArrayBuffer(0);
        GL().glDeleteBuffers(1, &Name);
    }
}

void Buffer::Upload(bool orphan) {
    // Marks every byte as sent. A buffer without a GL name stops here, so it keeps only its host
    // copy.
    Sent = Bytes.size();
    if (Name == 0) return;
    Gl::Shadow().BindArrayBuffer(Name);
    // Storage made small after a discard is given its whole size again.
    if (!orphan && Capacity >= Bytes.size()) {
        GL().glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data());
        return;
    }
    GL().glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data(),
                      Desc.Usage == D3D11_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    Capacity = Bytes.size();
}

// Sent is set to 0 so that the next SendUpTo sends from the start. Capacity is set to 0 so that
// the send allocates fresh storage.
void Buffer::Discard() {
    // The storage in use stays with the draws that read it; new storage comes with the first bytes sent.
    Sent = Name == 0 ? Bytes.size() : 0;
    Capacity = 0;
}

void Buffer::SendUpTo(std::size_t end) {
    end = std::min(end, Bytes.size());
    // Sends only bytes [Sent, end). A request at or below Sent, or one for a buffer with no GL
    // name, does nothing.
    if (Name == 0 || end <= Sent) return;
    Gl::Shadow().BindArrayBuffer(Name);
    if (end > Capacity) {
        // New storage (orphaning what earlier draws read) of about the size asked, growing by doubling, with the
        // bytes up to there: a driver may clear new storage, so a large buffer refilled for every small draw
        // would cost far more than the draw.
        constexpr std::size_t kStep = 256;
        // Capacity is rounded up to 256 bytes and at least doubles, capped at the buffer's size.
        // For example, end 300 from capacity 0 gives 512. Then end 700 gives max(768, 1024) =
        // 1024.
        const std::size_t wanted = std::max((end + kStep - 1) / kStep * kStep, 2 * Capacity);
        Capacity = std::min(wanted, Bytes.size());
        GL().glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Capacity), Bytes.data(),
                          Desc.Usage == D3D11_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    } else {
        // The existing storage is big enough, so only the new range is appended.
        GL().glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(Sent), static_cast<GLsizeiptr>(end - Sent),
                             Bytes.data() + Sent);
    }
    Sent = end;
}

Texture2D::~Texture2D() { DeleteStorage(&Store); }
Texture3D::~Texture3D() { DeleteStorage(&Store); }

GLuint RenderTargetView::Framebuffer() {
    // Built on first use and cached. Without storage the result is 0 and nothing is cached.
    Storage* s = Store();
    if (m_framebuffer == 0 && s != nullptr)
        m_framebuffer =
            MakeFramebuffer(*s, GL_COLOR_ATTACHMENT0, static_cast<int>(Description.MipSlice), ViewSlice(Description));
    return m_framebuffer;
}

int ViewSlice(const D3D11_RENDER_TARGET_VIEW_DESC& desc) {
    // Only 3D and array views select a layer. Every other view attaches slice 0.
    return desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE3D ||
                   desc.ViewDimension == D3D11_VIEW_DIMENSION_TEXTURE2DARRAY
               ? static_cast<int>(desc.FirstArraySlice)
               : 0;
}

void AttachLevel(const Gl::Functions& gl, GLenum target, GLenum attachment, const Storage* s, int level, int slice) {
    // Null or unallocated storage detaches the attachment. 3D and array textures attach slice as a
    // layer; 2D textures and cube faces attach through glFramebufferTexture2D.
    if (s == nullptr || s->Name == 0)
        gl.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, 0, 0);
    else if (s->Target == GL_TEXTURE_3D || s->Target == GL_TEXTURE_2D_ARRAY)
        gl.glFramebufferTextureLayer(target, attachment, s->Name, level, slice);
    else
        gl.glFramebufferTexture2D(target, attachment, SliceTarget(*s, slice), s->Name, level);
}

GLuint DepthStencilView::Framebuffer() {
    Storage* s = Store();
    // Formats with stencil use the combined depth-stencil attachment. The view's layer is always
    // 0.
    if (m_framebuffer == 0 && s != nullptr)
        m_framebuffer = MakeFramebuffer(*s, s->Info->Stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                        static_cast<int>(Description.MipSlice), 0);
    return m_framebuffer;
}

}  // namespace Win32::D3D11

namespace Win32 {
unsigned long D3D11Test_ReadBackCount() { return D3D11::s_readBacks.load(std::memory_order_relaxed); }
}  // namespace Win32
